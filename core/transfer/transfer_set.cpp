// Transfers side by side on one multi handle; see transfer_set.h.
#include "core/transfer/transfer_set.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/transfer/disk_handoff.h"
#include "core/transfer/path_watch.h"
#include "net/curl_handles.h"
#include "platform/clock.h"

namespace ondrel {

namespace {

constexpr int64_t kNsPerMs = 1000000;
// Records beyond the window: those at disk work or waiting hold no request,
// so that others take their places meanwhile.
constexpr size_t kSpareRecords = 8;

// Transfers paused by the speed limit go on once its budget has bytes again,
// the least served first (core/transfer/rate_budget.h).
void letPausedGoOn(const std::vector<std::unique_ptr<TransferRecord>>& records, RateBudget* budget, int64_t now) {
    if (budget == nullptr) return;
    budget->refill(now);
    if (!budget->available()) return;
    if (!budget->limited()) {
        // No limit (any more): whatever it paused goes on, in no order.
        for (const std::unique_ptr<TransferRecord>& rec : records) rec->resumePaused();
        return;
    }
    std::vector<TransferRecord*> running;
    for (const std::unique_ptr<TransferRecord>& rec : records) {
        if (rec->stage == Stage::Request) running.push_back(rec.get());
    }
    std::sort(running.begin(), running.end(),
              [](const TransferRecord* a, const TransferRecord* b) { return a->budgetTaken() < b->budgetTaken(); });
    for (TransferRecord* rec : running) rec->resumePaused();
}

class TransferSet {
public:
    TransferSet(TransferQueue& queue, TransferContext& context, const FlightLimits& limits)
        : queue_(queue), ctx_(context), multi_(curl_multi_init()), disk_(context.disk, multi_.get()),
          path_(limits, multi_.get(), context.progress.receivedTotal(), monotonicNanos()) {
        if (multi_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
            curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limits.connections));
            curl_multi_setopt(multi_.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(limits.streams));
        }
    }
    ~TransferSet() { endAll(); }
    TransferSet(const TransferSet&) = delete;
    TransferSet& operator=(const TransferSet&) = delete;

    Outcome run();

private:
    void setStage(TransferRecord& rec, Stage stage);
    void advance(TransferRecord& rec, Step step);
    bool scheduleRetry(TransferRecord& rec, Step& step);
    void collectDiskWork();
    void fillPlaces(int64_t now);
    void checkFinished();
    int pollTimeout(int64_t now) const;
    void dropEnded();
    void endAll();
    size_t recordLimit() const { return static_cast<size_t>(path_.size()) + kSpareRecords; }
    bool placeFree() const { return inStage_[static_cast<size_t>(Stage::Request)] < path_.size(); }
    bool ending() const { return stopped_ || failed_; }

    TransferQueue& queue_;
    TransferContext& ctx_;
    CurlMulti multi_;
    DiskHandoff disk_;
    PathWatch path_;
    std::vector<std::unique_ptr<TransferRecord>> records_;  // in the order they started
    int inStage_[kStageCount] = {};
    bool queueEmpty_ = false;
    int64_t holdUntil_ = 0;  // no request begins before this (after a 429)
    bool stopped_ = false;
    bool failed_ = false;
    Failure failure_;
    const TransferRecord* shownFile_ = nullptr;
};

// The one place a record's stage changes, with the count of each stage.
void TransferSet::setStage(TransferRecord& rec, Stage stage) {
    --inStage_[static_cast<size_t>(rec.stage)];
    ++inStage_[static_cast<size_t>(stage)];
    rec.stage = stage;
}

// Moves a record on until it waits (for its request, the disk, time or a
// place in flight) or ends.
void TransferSet::advance(TransferRecord& rec, Step step) {
    for (;;) {
        switch (step) {
        case Step::Plan:
            step = rec.plan(ctx_);
            break;
        case Step::Prepare:
            setStage(rec, Stage::Disk);
            disk_.post(rec, ctx_.progress, ctx_.stop);
            return;
        case Step::Begin:
            // A request begins in a free place (a record that had one keeps
            // it), and never while a 429 holds requests back.
            if (monotonicNanos() < holdUntil_ || (rec.stage != Stage::Request && !placeFree())) {
                setStage(rec, Stage::Plan);
                return;
            }
            step = rec.begin(ctx_, multi_.get());
            break;
        case Step::Running:
            setStage(rec, Stage::Request);
            return;
        case Step::Finish:
            step = rec.finish(ctx_);
            break;
        case Step::Retry:
            if (!scheduleRetry(rec, step)) {
                setStage(rec, Stage::Wait);
                return;
            }
            break;
        case Step::Done:
            setStage(rec, Stage::Done);
            queue_.finished(rec);
            return;
        case Step::Stopped:
            setStage(rec, Stage::Stopped);
            stopped_ = true;
            return;
        case Step::Failed:
            setStage(rec, Stage::Failed);
            failed_ = true;
            failure_ = rec.lastError;
            ctx_.progress.setCurrentFile(rec.entry.path);  // the file line names the file that failed
            return;
        }
    }
}

// Another attempt, now or after the wait the failed one asked for (false
// while it waits). After a 429 no request begins during that wait.
bool TransferSet::scheduleRetry(TransferRecord& rec, Step& step) {
    const int64_t now = monotonicNanos();
    if (!rec.retry.next(now, ctx_.hooks.waitTime)) {
        if (!rec.lastError) rec.lastError = Failure{.kind = FailureKind::DownloadGaveUp, .path = rec.entry.path};
        step = Step::Failed;
        return true;
    }
    if (rec.retry.holdsOthers()) holdUntil_ = std::max(holdUntil_, rec.retry.at());
    // A retry that asks for no wait (a refused range, a corrupt body) still
    // waits out another request's 429.
    if (rec.retry.at() > now || now < holdUntil_) return false;
    step = Step::Plan;
    return true;
}

void TransferSet::collectDiskWork() {
    for (const auto& [rec, next] : disk_.takeDone()) {
        if (ending()) return;
        rec->settleAfterDisk(ctx_.progress);
        advance(*rec, next);
    }
}

// Free places go to the records waiting for one, then to those whose wait
// is over, then to the queue's next entries; nothing begins during a 429's hold.
void TransferSet::fillPlaces(int64_t now) {
    if (now < holdUntil_) return;
    for (const std::unique_ptr<TransferRecord>& rec : records_) {
        if (ending() || !placeFree()) return;
        if (rec->stage == Stage::Plan || (rec->stage == Stage::Wait && now >= rec->retry.at()))
            advance(*rec, Step::Plan);
    }
    while (!queueEmpty_ && !ending() && placeFree() && records_.size() < recordLimit()) {
        std::unique_ptr<TransferRecord> next = queue_.next();
        if (!next) {
            queueEmpty_ = true;
            break;
        }
        records_.push_back(std::move(next));
        ++inStage_[static_cast<size_t>(Stage::Plan)];
        advance(*records_.back(), Step::Plan);
    }
}

// Every request that ended: its record, what the answer tells of the path,
// and where the record goes next (its end stage decides between finish,
// retry and failure; advance() carries it out).
void TransferSet::checkFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (ending()) return;
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;  // the message goes with the handle
        TransferRecord* rec = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &rec);
        if (rec == nullptr || rec->stage != Stage::Request || rec->request() != easy) continue;
        path_.answered(easy, code, rec->countedByProgress(), monotonicNanos());
        advance(*rec, rec->end(ctx_, code));
    }
}

int TransferSet::pollTimeout(int64_t now) const {
    // The stop token, the waits and the budget are looked at at least this often.
    int64_t ms = kStopPollMs;
    bool waitingForPlace = !queueEmpty_ && records_.size() < recordLimit();
    for (const std::unique_ptr<TransferRecord>& rec : records_) {
        if (rec->stage == Stage::Wait) ms = std::min(ms, (std::max(rec->retry.at(), holdUntil_) - now) / kNsPerMs);
        waitingForPlace = waitingForPlace || rec->stage == Stage::Plan;
    }
    if (waitingForPlace && placeFree()) ms = std::min(ms, (holdUntil_ - now) / kNsPerMs);
    if (ctx_.budget != nullptr && !ctx_.budget->available()) ms = std::min(ms, ctx_.budget->msUntilAvailable());
    return static_cast<int>(std::max<int64_t>(ms, 0));
}

// Finished records leave; the file line shows the latest started of the rest.
void TransferSet::dropEnded() {
    const auto ended = std::remove_if(records_.begin(), records_.end(),
                                      [](const std::unique_ptr<TransferRecord>& r) { return r->stage == Stage::Done; });
    inStage_[static_cast<size_t>(Stage::Done)] -= static_cast<int>(records_.end() - ended);
    records_.erase(ended, records_.end());
    if (!records_.empty() && records_.back()->shownAsCurrentFile() && records_.back().get() != shownFile_) {
        shownFile_ = records_.back().get();
        ctx_.progress.setCurrentFile(shownFile_->entry.path);
    }
}

// Disk work ends first (it sees the stop request within a read), then every
// request goes; partial files keep what reached them.
void TransferSet::endAll() {
    disk_.drain();
    for (const std::unique_ptr<TransferRecord>& rec : records_) rec->abandon();
    records_.clear();
}

Outcome TransferSet::run() {
    if (!multi_) return Outcome::failed(Failure{.kind = FailureKind::OutOfMemory});
    while (!ending()) {
        if (ctx_.stop.stopped()) {
            stopped_ = true;
            break;
        }
        int64_t now = monotonicNanos();
        collectDiskWork();
        fillPlaces(now);
        dropEnded();
        if (ending() || (records_.empty() && queueEmpty_)) break;
        letPausedGoOn(records_, ctx_.budget, now);
        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        checkFinished();
        now = monotonicNanos();
        path_.tick(ctx_.progress.receivedTotal(), now);
        dropEnded();
        if (ending() || (records_.empty() && queueEmpty_)) break;
        curl_multi_poll(multi_.get(), nullptr, 0, pollTimeout(now), nullptr);
    }
    endAll();
    if (failed_) return Outcome::failed(failure_);
    if (stopped_) return Outcome::stopped();
    return {};
}

}  // namespace

Outcome runTransfers(TransferQueue& queue, TransferContext& context, const FlightLimits& limits) {
    TransferSet set(queue, context, limits);
    return set.run();
}

}  // namespace ondrel
