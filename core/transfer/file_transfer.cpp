// The stages of one file transfer; see file_transfer.h.
#include "core/transfer/file_transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "storage/block_index.h"
#include "storage/install_layout.h"
#include "storage/regular_file.h"

namespace ondrel {

namespace {

constexpr long kReceiveBuffer = 256 << 10;

// What one attempt came back with.
struct AttemptOutcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    bool overran = false;     // more bytes came than the file has
    int64_t retryAfterS = 0;  // the answer's Retry-After in seconds from now; 0 without one
};

// Moves the record's count of this file in bytes done to `now`. Bytes found on
// disk did not arrive now, so they stay out of the speed.
void setCounted(FileTransfer& rec, ProgressSink& progress, uint64_t now) {
    progress.adjustPresent(static_cast<int64_t>(now) - static_cast<int64_t>(rec.counted));
    rec.counted = now;
}

void resetDigest(FileTransfer& rec) {
    rec.hash = Sha256();
    rec.hashed = 0;
}

// The partial file goes, with its digest (the progress sink is told later).
void forgetPartial(FileTransfer& rec) {
    std::error_code ignored;
    std::filesystem::remove(rec.partial, ignored);
    resetDigest(rec);
    rec.have = 0;
    rec.exists = false;
}

void discardPartial(FileTransfer& rec, ProgressSink& progress) {
    forgetPartial(rec);
    setCounted(rec, progress, 0);
}

// Ends the transfer with `kind`, naming the file unless the reason is not about it.
Step fail(FileTransfer& rec, FailureKind kind, bool namesFile = true) {
    rec.lastError = Failure{.kind = kind, .path = namesFile ? rec.entry.path : std::string()};
    return Step::Failed;
}

// The file comes whole from now on: the download offers what that costs
// more, so that its progress never passes what it offers. The growth is an
// atomic count, safe from a disk thread.
void leaveDelta(FileTransfer& rec, ProgressSink& progress) {
    if (rec.delta == nullptr) return;
    progress.growOffer(rec.entry.size - std::min(rec.entry.size, rec.delta->plan.fetchBytes));
    rec.delta = nullptr;
}

// Any doubt about a delta: the whole file, from its start.
Step dropDelta(FileTransfer& rec, ProgressSink& progress) {
    leaveDelta(rec, progress);
    forgetPartial(rec);
    return Step::Retry;
}

uint64_t segmentEnd(const DeltaSegment& segment) {
    return segment.offset + segment.length;
}

// The index of the delta segment holding new-file offset `at`; the count of
// segments past the end.
size_t segmentIndexAt(const DeltaPlan& plan, uint64_t at) {
    const auto found = std::upper_bound(plan.segments.begin(), plan.segments.end(), at,
                                        [](uint64_t value, const DeltaSegment& s) { return value < segmentEnd(s); });
    return static_cast<size_t>(found - plan.segments.begin());
}

// Of the file's first `have` bytes, those that come over the network: all of
// them, or with a delta those in its fetched ranges.
uint64_t fetchedPart(const FileTransfer& rec, uint64_t have) {
    if (rec.delta == nullptr) return have;
    uint64_t fetched = 0;
    for (const DeltaSegment& s : rec.delta->plan.segments) {
        if (s.offset >= have) break;
        if (!s.fromOld) fetched += std::min(have, segmentEnd(s)) - s.offset;
    }
    return fetched;
}

// Where the next request's bytes end: the file's end, or with a delta the
// end of the range at `have`.
uint64_t requestEnd(const FileTransfer& rec) {
    if (rec.delta == nullptr) return rec.entry.size;
    const size_t i = segmentIndexAt(rec.delta->plan, rec.have);
    return i < rec.delta->plan.segments.size() ? segmentEnd(rec.delta->plan.segments[i]) : rec.entry.size;
}

// Whether blocks of the older copy come next in the file.
bool olderCopyNext(const FileTransfer& rec) {
    if (rec.delta == nullptr || rec.have >= rec.entry.size) return false;
    const size_t i = segmentIndexAt(rec.delta->plan, rec.have);
    return i < rec.delta->plan.segments.size() && rec.delta->plan.segments[i].fromOld;
}

// What the attempt about to start does with the partial file as found.
void settleFlags(FileTransfer& rec) {
    if (rec.exists) {
        rec.complete = rec.have == rec.entry.size;
        rec.append = rec.have > 0;
        rec.furthest = std::max(rec.furthest, rec.have);
    } else {
        resetDigest(rec);
        rec.complete = rec.entry.size == 0;
        rec.append = false;
    }
}

const FileDelta* deltaFor(const TransferContext& ctx, const FileEntry& entry) {
    if (ctx.deltas == nullptr) return nullptr;
    const auto found = ctx.deltas->find(entry.path);
    return found == ctx.deltas->end() ? nullptr : &found->second;
}

}  // namespace

// ---------------------------------------------------------------- plan

// Where this attempt starts: the partial file's bytes, when they fit the
// entry; reading them into the digest, or copying the older copy's blocks
// that come next, is disk work for a disk thread.
Step FileTransfer::plan(TransferContext& ctx) {
    if (ctx.stop.stopped()) return Step::Stopped;
    have = 0;
    exists = regularFileSize(partial, have);
    if (exists && have > entry.size) discardPartial(*this, ctx.progress);
    // The digest must cover what the file holds before it grows.
    if ((exists && hashed != have) || olderCopyNext(*this)) return Step::Prepare;
    settleFlags(*this);
    setCounted(*this, ctx.progress, exists ? fetchedPart(*this, have) : 0);
    return complete && exists ? Step::Finish : Step::Begin;
}

// ---------------------------------------------------------------- prepare

namespace {

// Whether `data` (`length` bytes of the new file from block `block` on) holds
// that block by the index's sums. A short piece is the file's last block
// (summed padded with zeros) or a partial file's unfinished tail, which only
// the whole file's digest can judge.
bool blockHolds(const BlockIndex& index, uint64_t block, std::vector<char>& data, size_t length) {
    if (block >= index.blocks.size()) return false;
    const uint64_t start = block * index.blockSize;
    if (length < index.blockSize && start + length < index.fileSize) return true;
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(length), data.end(), '\0');
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const BlockSums& sums = index.blocks[block];
    return weakSum(bytes, index.blockSize) == sums.weak && strongSum(bytes, index.blockSize) == sums.strong;
}

// Reads the partial file's first `have` bytes into its digest. With a delta
// each block is checked against the index first, and the file is cut back
// to the blocks that hold: a partial file left by an earlier version (an
// update paused, then a newer release) keeps its good prefix instead of
// failing the digest after the download and sending the whole file again.
// False when it cannot be read or at a stop request.
bool readPrefix(FileTransfer& rec, StopToken stop) {
    resetDigest(rec);
    const UniqueFd file = openRegularForReading(rec.partial);
    if (!file.valid()) return false;
    const bool checked = rec.delta != nullptr && !rec.delta->index.blocks.empty() && rec.delta->index.blockSize > 0;
    const BlockIndex* index = checked ? &rec.delta->index : nullptr;
    const size_t piece = index != nullptr ? index->blockSize : kReadPiece;
    std::vector<char> buffer(piece);
    uint64_t good = 0;
    while (good < rec.have) {
        if (stop.stopped()) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, rec.have - good));
        if (readFull(file.get(), buffer.data(), want) != static_cast<ssize_t>(want)) return false;
        if (index != nullptr && !blockHolds(*index, good / piece, buffer, want)) break;
        rec.hash.update(buffer.data(), want);
        good += want;
    }
    rec.hashed = good;
    if (good == rec.have) return true;
    const UniqueFd cut = openRegularForWriting(rec.partial, true);
    if (!cut.valid() || ::ftruncate(cut.get(), static_cast<off_t>(good)) != 0) return false;
    rec.have = good;
    return true;
}

// Opens the partial file into `sink`, making its folder first where it is
// missing (only the first file of a folder pays for the look).
bool openPartial(const FileTransfer& rec, DownloadSink& sink, uint64_t expected) {
    if (sink.open(rec.partial, rec.append, expected)) return true;
    std::error_code ec;
    return std::filesystem::create_directories(rec.destination.parent_path(), ec) &&
           sink.open(rec.partial, rec.append, expected);
}

// Copies `length` bytes of the file `old` from `from` into `sink`. False when
// the file ends early, a read or write fails, or at a stop request.
bool copyRange(int old, uint64_t from, uint64_t length, DownloadSink& sink, std::vector<char>& buffer, StopToken stop) {
    while (length > 0) {
        if (stop.stopped()) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length));
        if (preadFull(old, buffer.data(), want, from) != static_cast<ssize_t>(want)) return false;
        if (!sink.copy(buffer.data(), want)) return false;
        from += want;
        length -= want;
    }
    return true;
}

// The older copy's blocks that come next in the new file, onto the partial
// file: Begin once they are there (prepare() finds a file they completed),
// Retry without the delta when the older copy no longer reads, Stopped, or
// Failed on a write error.
Step copyReused(FileTransfer& rec, ProgressSink& progress, StopToken stop) {
    const std::vector<DeltaSegment>& segments = rec.delta->plan.segments;
    size_t i = segmentIndexAt(rec.delta->plan, rec.have);
    uint64_t total = 0;
    for (size_t k = i; k < segments.size() && segments[k].fromOld; ++k) {
        total += segmentEnd(segments[k]) - std::max(rec.have, segments[k].offset);
    }
    const UniqueFd old = openRegularBeneath(rec.folder, rec.source);
    DownloadSink sink(progress, rec.counted, rec.hash, rec.hashed);
    if (!openPartial(rec, sink, total)) return fail(rec, FailureKind::CannotWriteFile);
    std::vector<char> buffer(kReadPiece);
    bool copied = old.valid();
    for (uint64_t at = rec.have; copied && at < rec.have + total; ++i) {
        const DeltaSegment& s = segments[i];
        const uint64_t skip = at - s.offset;
        copied = copyRange(old.get(), s.oldOffset + skip, s.length - skip, sink, buffer, stop);
        at = segmentEnd(s);
    }
    const bool written = sink.close();
    if (stop.stopped()) return Step::Stopped;
    if (!written) return fail(rec, FailureKind::DiskWrite, false);
    if (!copied) return dropDelta(rec, progress);
    rec.have += total;
    rec.exists = true;
    return Step::Begin;
}

}  // namespace

Step FileTransfer::prepare(ProgressSink& progress, StopToken stop) {
    if (exists && hashed != have && !readPrefix(*this, stop)) {
        if (stop.stopped()) return Step::Stopped;
        forgetPartial(*this);
    }
    settleFlags(*this);
    Step next = Step::Begin;
    if (olderCopyNext(*this)) next = copyReused(*this, progress, stop);
    settleFlags(*this);
    if (next == Step::Begin && complete && exists) next = Step::Finish;
    return next;
}

void FileTransfer::settleAfterDisk(ProgressSink& progress) {
    setCounted(*this, progress, exists ? fetchedPart(*this, have) : 0);
}

// ---------------------------------------------------------------- begin

namespace {

// The request of one file attempt, writing into `sink`.
void setFileRequest(FileTransfer& rec, TransferContext& ctx, CURL* h, DownloadSink& sink) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, ctx.hooks.limits.lowSpeedLimit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, ctx.hooks.limits.lowSpeedTimeS);
    if (rec.delta != nullptr) {
        const std::string range = std::to_string(rec.have) + "-" + std::to_string(requestEnd(rec) - 1);
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(rec.append ? rec.have : 0));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, downloadWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    sink.takeOnlyFileAnswersOf(h, rec.delta != nullptr);
    sink.limitBy(&rec.share);
    // Large transfers are read in bigger pieces than libcurl's 16 KiB: fewer
    // system calls and callbacks per byte. Under a speed limit the small
    // pieces keep the budget's overdraft small.
    const bool limited = ctx.budget != nullptr && ctx.budget->limited();
    if (!limited && requestEnd(rec) - rec.have >= kThreadedFrom) {
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    }
}

}  // namespace

// One attempt: the partial file opened for appending or from its start, and
// the request for the bytes still missing (none when it is complete).
Step FileTransfer::begin(TransferContext& ctx, CURLM* multi) {
    sink = std::make_unique<DownloadSink>(ctx.progress, counted, hash, hashed);
    if (!openPartial(*this, *sink, requestEnd(*this) - have)) {
        sink.reset();
        return fail(*this, FailureKind::CannotWriteFile);
    }
    if (complete) return end(ctx, CURLE_OK);
    CURLcode code = CURLE_OK;
    if (CURL* h = makeRequest(ctx, code)) setFileRequest(*this, ctx, h, *sink);
    return addRequest(ctx, multi, code);
}

bool FileTransfer::closeAttempt(std::vector<CurlEasy>* spares) {
    closeRequest(spares);
    return sink == nullptr || sink->close();
}

void FileTransfer::abandon() {
    closeAttempt(nullptr);
    sink.reset();
}

void FileTransfer::resumePaused() {
    // Cleared first: resuming offers the kept bytes at once, which may pause again.
    if (sink && request() != nullptr && sink->takePause()) curl_easy_pause(request(), CURLPAUSE_CONT);
}

// ---------------------------------------------------------------- end

namespace {

// From the content address to the path address, once: a cache in front of
// the server may keep wrong bytes or a 404 under a content address for good,
// while the path address goes to the server's current tree. The entry's
// signed digest still guards what comes. False when there is none left.
bool takePathAddress(FileTransfer& rec) {
    if (rec.pathUrl.empty()) return false;
    rec.url = std::exchange(rec.pathUrl, std::string());
    return true;
}

// Bytes that are not the listed file: dropped and fetched once more (from
// the path address when there is one left); the second time the file fails.
Step rejectTransfer(FileTransfer& rec, ProgressSink& progress) {
    discardPartial(rec, progress);
    const bool otherAddress = takePathAddress(rec);
    if (rec.mismatchSeen && !otherAddress) return fail(rec, FailureKind::Corrupted);
    rec.mismatchSeen = true;
    leaveDelta(rec, progress);  // wrong bytes after a delta: the whole file, once
    return Step::Retry;
}

// An answer below 400 that is not the file (a redirect is not followed).
bool unexpectedAnswer(long status) {
    return status != 0 && status < 400 && !isFileAnswer(status);
}

// What an attempt leads to, in this order: a delta's range answered whole or
// refused (this server serves no ranges: the whole file from its start), more
// bytes than listed (start over once), an answer that is not the file (final),
// success; then a stop, a missing file, a disk error, a refused range (start
// over at once), anything else (back off and retry; the failure is kept for
// the final message).
Step classifyAttempt(FileTransfer& rec, const AttemptOutcome& outcome, TransferContext& ctx) {
    if (rec.delta != nullptr && (outcome.status == 200 || outcome.status == 416) && !ctx.stop.stopped()) {
        const Step step = dropDelta(rec, ctx.progress);
        setCounted(rec, ctx.progress, 0);
        return step;
    }
    if (outcome.overran) return rejectTransfer(rec, ctx.progress);
    if (unexpectedAnswer(outcome.status)) {
        if (ctx.stop.stopped()) return Step::Stopped;
        rec.lastError = Failure{.kind = FailureKind::UnexpectedAnswer, .status = outcome.status};
        return Step::Failed;
    }
    if (outcome.code == CURLE_OK) return Step::Finish;
    if (ctx.stop.stopped()) return Step::Stopped;
    if (outcome.status == 404) return takePathAddress(rec) ? Step::Retry : fail(rec, FailureKind::NotOnServer);
    if (outcome.code == CURLE_WRITE_ERROR) return fail(rec, FailureKind::DiskWrite, false);
    if (outcome.status == 416 || outcome.code == CURLE_RANGE_ERROR) {
        discardPartial(rec, ctx.progress);
        return Step::Retry;
    }
    // A status that failed the request names the failure; a connection lost
    // after a good status line is a broken link.
    rec.lastError =
        outcome.status >= 400
            ? Failure{.kind = FailureKind::ServerStatus, .status = outcome.status, .path = rec.entry.path}
            : Failure{
                  .kind = FailureKind::LinkBroken, .path = rec.entry.path, .detail = curl_easy_strerror(outcome.code)};
    rec.retry.backOff(outcome.status, outcome.retryAfterS);
    return Step::Retry;
}

// A range arrived: the next part of the plan, or a retry after a pause when
// the answer brought nothing.
Step afterRange(FileTransfer& rec, TransferContext& ctx) {
    const uint64_t before = rec.have;
    const uint64_t written = rec.hashed;
    const Step step = rec.plan(ctx);
    if (step != Step::Begin || written > before) return step;
    rec.retry.backOff(0);
    return Step::Retry;
}

}  // namespace

Step FileTransfer::end(TransferContext& ctx, CURLcode code) {
    AttemptOutcome outcome{.code = code, .status = answerStatus(), .retryAfterS = retryAfterS()};
    // Written bytes that never reached the disk (or a failed close) leave the
    // file and its digest apart: treated as a write error.
    if (!closeAttempt(&ctx.spareHandles)) outcome.code = CURLE_WRITE_ERROR;
    outcome.overran = sink->overran();
    sink.reset();
    if (hashed > furthest) {
        furthest = hashed;
        retry.progressed();
    }
    const Step step = classifyAttempt(*this, outcome, ctx);
    return step == Step::Finish && delta != nullptr ? afterRange(*this, ctx) : step;
}

// ---------------------------------------------------------------- finish

namespace {

// rename() replaces an existing destination in one step; only a destination
// it cannot replace (an empty folder) is removed first.
bool moveIntoPlace(const FileTransfer& rec) {
    std::error_code ec;
    std::filesystem::rename(rec.partial, rec.destination, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(rec.destination, ignored);
        std::filesystem::rename(rec.partial, rec.destination, ec);
    }
    return !ec;
}

}  // namespace

// The digest was taken while the bytes were written; a partial file that
// holds other bytes than went through it (changed from outside meanwhile) is
// planned again, which reads it on a disk thread. A file of another size
// never goes into place, whatever its digest. A wrong digest starts over
// once; the second one gives up.
Step FileTransfer::finish(TransferContext& ctx) {
    if (ctx.stop.stopped()) return Step::Stopped;
    uint64_t onDisk = 0;
    const bool listedSize = regularFileSize(partial, onDisk) && onDisk == entry.size;
    if (listedSize && hashed != onDisk) return Step::Plan;
    const std::string digest = listedSize ? hash.finishHex() : std::string();
    resetDigest(*this);
    if (digest != entry.sha256) return rejectTransfer(*this, ctx.progress);
    return moveIntoPlace(*this) ? Step::Done : fail(*this, FailureKind::CannotSave);
}

FileTransfer::FileTransfer(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder,
                           const FileEntry& fetched, TransferContext& ctx)
    : TransferRecord(fetched, fileUrl(addresses, fetched)), destination(gameFolder / fetched.path), folder(gameFolder),
      delta(deltaFor(ctx, fetched)) {
    if (addresses.byContent) {
        ReleaseAddresses byPath = addresses;
        byPath.byContent = false;
        pathUrl = fileUrl(byPath, fetched);
    }
    const bool otherSource = delta != nullptr && !delta->source.empty();
    source = otherSource ? delta->source : fetched.path;
    partial = destination;
    partial += kPartSuffix;
    share.join(ctx.budget);
}

}  // namespace ondrel
