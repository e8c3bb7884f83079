// The stages of one file's transfer; see file_transfer.h.
#include "core/file_transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "net/http.h"
#include "platform/unique_fd.h"
#include "storage/install_layout.h"
#include "storage/regular_file.h"

namespace ondrel {

namespace {

constexpr long kReceiveBuffer = 256 << 10;
constexpr size_t kCopyBuffer = 1 << 20;

// Feeds the first `size` bytes of `path` into `hash`. False when they cannot
// all be read or the stop request was seen.
bool hashFilePrefix(const std::filesystem::path& path, uint64_t size, Sha256& hash, StopToken stop) {
    const UniqueFd file = openRegularForReading(path);
    if (!file.valid()) return false;
    const int fd = file.get();
    std::vector<char> buffer(std::min<uint64_t>(1 << 20, std::max<uint64_t>(size, 1)));
    for (uint64_t done = 0; done < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
        if (readFull(fd, buffer.data(), want) != static_cast<ssize_t>(want)) return false;
        hash.update(buffer.data(), want);
        done += want;
        if (stop.stopped()) return false;
    }
    return true;
}

// What one attempt came back with.
struct AttemptOutcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    bool overran = false;  // more bytes came than the file has
};

// Moves the record's count of this file in bytes done to `now`. Bytes found on
// disk did not arrive now, so they stay out of the speed.
void setCounted(TransferRecord& rec, ProgressSink& progress, uint64_t now) {
    progress.adjustPresent(static_cast<int64_t>(now) - static_cast<int64_t>(rec.counted));
    rec.counted = now;
}

void resetDigest(TransferRecord& rec) {
    rec.hash = Sha256();
    rec.hashed = 0;
}

void discardPartial(TransferRecord& rec, ProgressSink& progress) {
    std::error_code ignored;
    std::filesystem::remove(rec.partial, ignored);
    setCounted(rec, progress, 0);
    resetDigest(rec);
}

// Ends the transfer with `kind`, naming the file unless the reason is not about it.
Step fail(TransferRecord& rec, FailureKind kind, bool namesFile = true) {
    rec.lastError = Failure{.kind = kind, .path = namesFile ? rec.entry.path : std::string()};
    return Step::Failed;
}

// Any doubt about a delta: the file comes whole from now on, from its start.
Step dropDelta(TransferRecord& rec, ProgressSink& progress) {
    rec.delta = nullptr;
    discardPartial(rec, progress);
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
uint64_t fetchedPart(const TransferRecord& rec, uint64_t have) {
    if (rec.delta == nullptr) return have;
    uint64_t fetched = 0;
    for (const DeltaSegment& s : rec.delta->segments) {
        if (s.offset >= have) break;
        if (!s.fromOld) fetched += std::min(have, segmentEnd(s)) - s.offset;
    }
    return fetched;
}

// Where the next request's bytes end: the file's end, or with a delta the
// end of the range at `have`.
uint64_t requestEnd(const TransferRecord& rec) {
    if (rec.delta == nullptr) return rec.entry.size;
    const size_t i = segmentIndexAt(*rec.delta, rec.have);
    return i < rec.delta->segments.size() ? segmentEnd(rec.delta->segments[i]) : rec.entry.size;
}

const FileDelta* deltaFor(const TransferContext& ctx, const FileEntry& entry) {
    if (ctx.deltas == nullptr) return nullptr;
    const auto found = ctx.deltas->find(entry.path);
    return found == ctx.deltas->end() ? nullptr : &found->second;
}

}  // namespace

// ---------------------------------------------------------------- plan

// Where this attempt starts: the partial file's bytes, when they fit the
// entry and can be read into the digest; otherwise from nothing.
Step planAttempt(TransferRecord& rec, TransferContext& ctx) {
    if (ctx.stop.stopped()) return Step::Stopped;
    rec.have = 0;
    rec.exists = regularFileSize(rec.partial, rec.have);
    if (rec.exists && rec.have > rec.entry.size) {
        discardPartial(rec, ctx.progress);
        rec.exists = false;
        rec.have = 0;
    }
    if (rec.exists && rec.hashed != rec.have) {
        // The digest must cover what the file holds before it grows.
        resetDigest(rec);
        if (hashFilePrefix(rec.partial, rec.have, rec.hash, ctx.stop)) {
            rec.hashed = rec.have;
        } else {
            if (ctx.stop.stopped()) return Step::Stopped;
            discardPartial(rec, ctx.progress);
            rec.exists = false;
            rec.have = 0;
        }
    }
    if (rec.exists) {
        setCounted(rec, ctx.progress, fetchedPart(rec, rec.have));
        rec.complete = rec.have == rec.entry.size;
        rec.append = rec.have > 0;
    } else {
        setCounted(rec, ctx.progress, 0);
        resetDigest(rec);
        rec.complete = rec.entry.size == 0;
        rec.append = false;
    }
    return rec.complete && rec.exists ? Step::Finish : Step::Attempt;
}

// ---------------------------------------------------------------- begin

namespace {

// A handle for a request: one an earlier request left, reset to the
// defaults, or a new one (empty when out of memory).
CurlEasy takeHandle(TransferContext& ctx) {
    if (ctx.spareHandles.empty()) return CurlEasy(curl_easy_init());
    CurlEasy easy = std::move(ctx.spareHandles.back());
    ctx.spareHandles.pop_back();
    curl_easy_reset(easy.get());
    return easy;
}

// The request of one attempt, writing into `sink`.
CurlEasy makeRequest(TransferRecord& rec, TransferContext& ctx, DownloadSink& sink, CURLcode& code) {
    CurlEasy easy = takeHandle(ctx);
    if (!easy) {
        code = CURLE_OUT_OF_MEMORY;
        return easy;
    }
    CURL* h = easy.get();
    const NetLimits& limits = ctx.hooks.limits;
    code = applyRequestConventions(h, limits);
    curl_easy_setopt(h, CURLOPT_URL, rec.url.c_str());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeS);
    if (rec.delta != nullptr) {
        const std::string range = std::to_string(rec.have) + "-" + std::to_string(requestEnd(rec) - 1);
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(rec.append ? rec.have : 0));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, downloadWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    sink.takeOnlyFileAnswersOf(h, rec.delta != nullptr);
    sink.limitBy(ctx.budget);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &rec);
    if (ctx.share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, ctx.share);
    // Over HTTP/2 every transfer waits for the one connection rather than
    // opening its own.
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    // Large transfers are read in bigger pieces than libcurl's 16 KiB: fewer
    // system calls and callbacks per byte. Under a speed limit the small
    // pieces keep the budget's overdraft small.
    const bool limited = ctx.budget != nullptr && ctx.budget->limited();
    if (!limited && requestEnd(rec) - rec.have >= kThreadedFrom) {
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    }
    return easy;
}

// The request leaves its multi handle and goes, to `spares` for the next
// request when given; the partial file closes. False when a write or the
// close failed.
bool closeAttempt(TransferRecord& rec, std::vector<CurlEasy>* spares) {
    if (rec.multi != nullptr) curl_multi_remove_handle(rec.multi, rec.easy.get());
    rec.multi = nullptr;
    if (spares != nullptr && rec.easy) spares->push_back(std::move(rec.easy));
    rec.easy.reset();
    return rec.sink->close();
}

// Opens the partial file into `sink`, making its folder first where it is
// missing (only the first file of a folder pays for the look).
bool openPartial(const TransferRecord& rec, DownloadSink& sink, uint64_t expected) {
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
// file: Attempt when a range is to be fetched next, Finish when the file is
// complete, Retry without the delta when the older copy no longer reads,
// Stopped, or Failed on a write error.
Step copyReused(TransferRecord& rec, TransferContext& ctx) {
    const std::vector<DeltaSegment>& segments = rec.delta->segments;
    size_t i = segmentIndexAt(*rec.delta, rec.have);
    uint64_t total = 0;
    for (size_t k = i; k < segments.size() && segments[k].fromOld; ++k) {
        total += segmentEnd(segments[k]) - std::max(rec.have, segments[k].offset);
    }
    if (total == 0) return Step::Attempt;
    const UniqueFd old = openRegularForReading(rec.source);
    DownloadSink sink(ctx.progress, rec.counted, rec.hash, rec.hashed);
    if (!openPartial(rec, sink, total)) return fail(rec, FailureKind::CannotWriteFile);
    std::vector<char> buffer(kCopyBuffer);
    bool copied = old.valid();
    for (uint64_t at = rec.have; copied && at < rec.have + total; ++i) {
        const DeltaSegment& s = segments[i];
        const uint64_t skip = at - s.offset;
        copied = copyRange(old.get(), s.oldOffset + skip, s.length - skip, sink, buffer, ctx.stop);
        at = segmentEnd(s);
    }
    const bool written = sink.close();
    if (ctx.stop.stopped()) return Step::Stopped;
    if (!written) return fail(rec, FailureKind::DiskWrite, false);
    if (!copied) return dropDelta(rec, ctx.progress);
    rec.have += total;
    rec.exists = true;
    rec.append = true;
    rec.complete = rec.have == rec.entry.size;
    return rec.complete ? Step::Finish : Step::Attempt;
}

}  // namespace

// One attempt: the partial file opened for appending or from its start, and
// the request for the bytes still missing (none when it is complete).
Step beginAttempt(TransferRecord& rec, TransferContext& ctx, CURLM* multi) {
    if (rec.delta != nullptr && !rec.complete) {
        const Step copied = copyReused(rec, ctx);
        if (copied != Step::Attempt) return copied;
    }
    rec.sink = std::make_unique<DownloadSink>(ctx.progress, rec.counted, rec.hash, rec.hashed);
    if (!openPartial(rec, *rec.sink, requestEnd(rec) - rec.have)) {
        rec.sink.reset();
        return fail(rec, FailureKind::CannotWriteFile);
    }
    if (rec.complete) return endAttempt(rec, ctx, CURLE_OK);
    CURLcode code = CURLE_OK;
    rec.easy = makeRequest(rec, ctx, *rec.sink, code);
    if (code == CURLE_OK && curl_multi_add_handle(multi, rec.easy.get()) != CURLM_OK) code = CURLE_OUT_OF_MEMORY;
    if (code != CURLE_OK) return endAttempt(rec, ctx, code);
    rec.multi = multi;
    return Step::Running;
}

void abandonAttempt(TransferRecord& rec) {
    if (rec.sink) closeAttempt(rec, nullptr);
    rec.sink.reset();
}

void resumePaused(TransferRecord& rec) {
    // Cleared first: resuming offers the kept bytes at once, which may pause again.
    if (rec.sink && rec.easy && rec.sink->takePause()) curl_easy_pause(rec.easy.get(), CURLPAUSE_CONT);
}

// ---------------------------------------------------------------- end

namespace {

// Bytes that are not the listed file: dropped and fetched once more; the
// second time the file fails.
Step rejectTransfer(TransferRecord& rec, ProgressSink& progress) {
    discardPartial(rec, progress);
    if (rec.mismatchSeen) return fail(rec, FailureKind::Corrupted);
    rec.mismatchSeen = true;
    rec.delta = nullptr;  // wrong bytes after a delta: the whole file, once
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
Step classifyAttempt(TransferRecord& rec, const AttemptOutcome& outcome, TransferContext& ctx) {
    if (rec.delta != nullptr && (outcome.status == 200 || outcome.status == 416) && !ctx.stop.stopped()) {
        return dropDelta(rec, ctx.progress);
    }
    if (outcome.overran) return rejectTransfer(rec, ctx.progress);
    if (unexpectedAnswer(outcome.status)) {
        if (ctx.stop.stopped()) return Step::Stopped;
        rec.lastError = Failure{.kind = FailureKind::UnexpectedAnswer, .status = outcome.status};
        return Step::Failed;
    }
    if (outcome.code == CURLE_OK) return Step::Finish;
    if (ctx.stop.stopped()) return Step::Stopped;
    if (outcome.status == 404) return fail(rec, FailureKind::NotOnServer);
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
    rec.waitMs = backoffMs(rec.attempt, outcome.status);
    rec.rateLimited = outcome.status == 429;
    return Step::Retry;
}

// A range arrived: the next part of the plan, or a retry after a pause when
// the answer brought nothing.
Step afterRange(TransferRecord& rec, TransferContext& ctx) {
    const uint64_t before = rec.have;
    const Step step = planAttempt(rec, ctx);
    if (step != Step::Attempt || rec.have > before) return step;
    rec.waitMs = backoffMs(rec.attempt, 0);
    return Step::Retry;
}

}  // namespace

Step endAttempt(TransferRecord& rec, TransferContext& ctx, CURLcode code) {
    AttemptOutcome outcome;
    outcome.code = code;
    if (rec.easy) curl_easy_getinfo(rec.easy.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    // Written bytes that never reached the disk (or a failed close) leave the
    // file and its digest apart: treated as a write error.
    if (!closeAttempt(rec, &ctx.spareHandles)) outcome.code = CURLE_WRITE_ERROR;
    outcome.overran = rec.sink->overran();
    rec.sink.reset();
    const Step step = classifyAttempt(rec, outcome, ctx);
    return step == Step::Finish && rec.delta != nullptr ? afterRange(rec, ctx) : step;
}

// ---------------------------------------------------------------- finish

namespace {

// The digest of the partial file: taken while the bytes were written, read
// again should the file hold other bytes than went through it (changed from
// outside meanwhile). Empty when unreadable or not of the listed size: a
// file of another size never goes into place, whatever its digest.
std::string partialDigest(TransferRecord& rec, StopToken stop) {
    std::string digest;
    uint64_t onDisk = 0;
    if (regularFileSize(rec.partial, onDisk) && onDisk == rec.entry.size) {
        if (onDisk != rec.hashed) {
            rec.hash = Sha256();
            rec.hashed = hashFilePrefix(rec.partial, onDisk, rec.hash, stop) ? onDisk : UINT64_MAX;
        }
        if (rec.hashed == onDisk) digest = rec.hash.finishHex();
    }
    resetDigest(rec);
    return digest;
}

// rename() replaces an existing destination in one step; only a destination
// it cannot replace (an empty folder) is removed first.
bool moveIntoPlace(const TransferRecord& rec) {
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

// A wrong digest starts over once; the second one gives up.
Step finishTransfer(TransferRecord& rec, TransferContext& ctx) {
    const std::string digest = partialDigest(rec, ctx.stop);
    if (ctx.stop.stopped()) return Step::Stopped;
    if (digest != rec.entry.sha256) return rejectTransfer(rec, ctx.progress);
    return moveIntoPlace(rec) ? Step::Done : fail(rec, FailureKind::CannotSave);
}

TransferRecord startTransfer(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder,
                             const FileEntry& entry, const TransferContext& ctx) {
    TransferRecord rec;
    rec.entry = entry;
    const FileDelta* delta = deltaFor(ctx, entry);
    rec.delta = delta != nullptr ? &delta->plan : nullptr;
    rec.destination = gameFolder / entry.path;
    rec.source = delta != nullptr && !delta->source.empty() ? gameFolder / delta->source : rec.destination;
    rec.partial = rec.destination;
    rec.partial += kPartSuffix;
    rec.url = fileUrl(addresses, entry);
    return rec;
}

int64_t backoffMs(int attempt, long status) {
    if (status == 429) return 8000;
    return std::min<int64_t>(int64_t{800} << attempt, 10000);
}

}  // namespace ondrel
