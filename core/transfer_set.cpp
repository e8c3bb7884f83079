// Transfers side by side on one multi handle; see transfer_set.h.
#include "core/transfer_set.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "net/curl_handles.h"
#include "platform/clock.h"

namespace ondrel {

namespace {

// The loop looks at the stop token, the waits and the budget at least this often.
constexpr int64_t kPollMs = 100;
constexpr int64_t kNsPerMs = 1000000;

// A record and when its next attempt may start (waiting records only).
struct Slot {
    std::unique_ptr<TransferRecord> rec;
    int64_t retryAt = -1;  // -1: not waiting
    bool ended = false;
};

class TransferSet {
public:
    TransferSet(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, TransferQueue& queue,
                TransferContext& context, int inFlight)
        : addresses_(addresses), folder_(gameFolder), queue_(queue), ctx_(context),
          inFlight_(static_cast<size_t>(std::max(inFlight, 1))), multi_(curl_multi_init()) {
        if (multi_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
            curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
        }
    }
    ~TransferSet() { abandonAll(); }
    TransferSet(const TransferSet&) = delete;
    TransferSet& operator=(const TransferSet&) = delete;

    Outcome run();

private:
    void startNew(int64_t now);
    void retryDue(int64_t now);
    void advance(Slot& slot, Step step);
    bool scheduleRetry(Slot& slot, Step& step);
    void readMessages();
    void letPausedGoOn(int64_t now);
    int pollTimeout(int64_t now) const;
    void dropEnded();
    void abandonAll();

    const ReleaseAddresses& addresses_;
    const std::filesystem::path& folder_;
    TransferQueue& queue_;
    TransferContext& ctx_;
    const size_t inFlight_;
    CurlMulti multi_;
    std::vector<Slot> slots_;  // in the order they started
    bool queueEmpty_ = false;
    int64_t holdUntil_ = 0;  // no new request before this (after a 429)
    bool stopped_ = false;
    bool failed_ = false;
    Failure failure_;
    const TransferRecord* shownFile_ = nullptr;
};

// Fills free places with the queue's next files, unless a 429 holds them back.
void TransferSet::startNew(int64_t now) {
    while (!queueEmpty_ && !stopped_ && !failed_ && slots_.size() < inFlight_ && now >= holdUntil_) {
        const FileEntry* entry = queue_.next();
        if (entry == nullptr) {
            queueEmpty_ = true;
            break;
        }
        slots_.push_back(Slot{std::make_unique<TransferRecord>(startTransfer(addresses_, folder_, *entry, ctx_))});
        Slot& slot = slots_.back();
        advance(slot, planAttempt(*slot.rec, ctx_));
    }
}

// Records whose wait is over start their next attempt.
void TransferSet::retryDue(int64_t now) {
    for (Slot& slot : slots_) {
        if (stopped_ || failed_) return;
        if (slot.retryAt < 0 || now < std::max(slot.retryAt, holdUntil_)) continue;
        slot.retryAt = -1;
        advance(slot, planAttempt(*slot.rec, ctx_));
    }
}

// Moves a record on until it waits for its request or for time, or ends.
void TransferSet::advance(Slot& slot, Step step) {
    TransferRecord& rec = *slot.rec;
    for (;;) {
        switch (step) {
        case Step::Attempt:
            step = beginAttempt(rec, ctx_, multi_.get());
            break;
        case Step::Finish:
            step = finishTransfer(rec, ctx_);
            break;
        case Step::Retry:
            if (!scheduleRetry(slot, step)) return;
            break;
        case Step::Running:
            return;
        case Step::Done:
            slot.ended = true;
            queue_.finished(rec.entry);
            return;
        case Step::Stopped:
            stopped_ = true;
            return;
        case Step::Failed:
            failed_ = true;
            failure_ = rec.lastError;
            ctx_.progress.setCurrentFile(rec.entry.path);  // the file line names the file that failed
            return;
        }
    }
}

// Another attempt, now or after the wait the failed one asked for (false
// while it waits). After a 429 no new request starts during that wait.
bool TransferSet::scheduleRetry(Slot& slot, Step& step) {
    TransferRecord& rec = *slot.rec;
    if (++rec.attempt >= kMaxAttempts) {
        if (!rec.lastError) rec.lastError = Failure{.kind = FailureKind::DownloadGaveUp, .path = rec.entry.path};
        step = Step::Failed;
        return true;
    }
    const int64_t waitNs =
        rec.waitMs > 0 ? ctx_.hooks.waitTime(std::chrono::milliseconds(rec.waitMs)).count() * kNsPerMs : 0;
    const int64_t until = monotonicNanos() + waitNs;
    if (rec.rateLimited) holdUntil_ = std::max(holdUntil_, until);
    rec.waitMs = 0;
    rec.rateLimited = false;
    // A retry that asks for no wait (a refused range, a corrupt body) still
    // waits out another file's 429.
    if (waitNs > 0 || until < holdUntil_) {
        slot.retryAt = until;
        return false;
    }
    step = planAttempt(rec, ctx_);
    return true;
}

void TransferSet::readMessages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (stopped_ || failed_) return;
        if (message->msg != CURLMSG_DONE) continue;
        const CURLcode code = message->data.result;  // the message goes with the handle
        TransferRecord* rec = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &rec);
        const auto found =
            std::find_if(slots_.begin(), slots_.end(), [rec](const Slot& s) { return s.rec.get() == rec; });
        if (found != slots_.end()) advance(*found, endAttempt(*rec, ctx_, code));
    }
}

// Transfers paused by the speed limit go on once its budget has bytes again.
void TransferSet::letPausedGoOn(int64_t now) {
    if (ctx_.budget == nullptr) return;
    ctx_.budget->refill(now);
    if (!ctx_.budget->available()) return;
    for (Slot& slot : slots_) resumePaused(*slot.rec);
}

int TransferSet::pollTimeout(int64_t now) const {
    int64_t ms = kPollMs;
    for (const Slot& slot : slots_) {
        if (slot.retryAt >= 0) ms = std::min(ms, (std::max(slot.retryAt, holdUntil_) - now) / kNsPerMs);
    }
    if (slots_.size() < inFlight_ && !queueEmpty_) ms = std::min(ms, (holdUntil_ - now) / kNsPerMs);
    if (ctx_.budget != nullptr && !ctx_.budget->available()) ms = std::min(ms, ctx_.budget->msUntilAvailable());
    return static_cast<int>(std::max<int64_t>(ms, 0));
}

// Finished records leave; the file line shows the latest started of the rest.
void TransferSet::dropEnded() {
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.ended; }), slots_.end());
    if (!slots_.empty() && slots_.back().rec.get() != shownFile_) {
        shownFile_ = slots_.back().rec.get();
        ctx_.progress.setCurrentFile(shownFile_->entry.path);
    }
}

void TransferSet::abandonAll() {
    for (Slot& slot : slots_) abandonAttempt(*slot.rec);
    slots_.clear();
}

Outcome TransferSet::run() {
    if (!multi_) return Outcome::failed(Failure{.kind = FailureKind::OutOfMemory});
    while (!stopped_ && !failed_) {
        if (ctx_.stop.stopped()) {
            stopped_ = true;
            break;
        }
        int64_t now = monotonicNanos();
        retryDue(now);
        startNew(now);
        dropEnded();
        if (slots_.empty() && queueEmpty_) break;
        letPausedGoOn(now);
        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        readMessages();
        dropEnded();
        if (stopped_ || failed_ || (slots_.empty() && queueEmpty_)) break;
        now = monotonicNanos();
        curl_multi_poll(multi_.get(), nullptr, 0, pollTimeout(now), nullptr);
    }
    abandonAll();
    if (failed_) return Outcome::failed(failure_);
    if (stopped_) return Outcome::stopped();
    return {};
}

}  // namespace

Outcome runTransfers(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, TransferQueue& queue,
                     TransferContext& context, int inFlight) {
    TransferSet set(addresses, gameFolder, queue, context, inFlight);
    return set.run();
}

Outcome transferFile(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, const FileEntry& entry,
                     TransferContext& context) {
    bool given = false;
    TransferQueue queue{[&]() -> const FileEntry* { return std::exchange(given, true) ? nullptr : &entry; },
                        [](const FileEntry&) {}};
    return runTransfers(addresses, gameFolder, queue, context, 1);
}

}  // namespace ondrel
