#pragma once
// How long-running work learns that it should stop: a read-only view of a
// flag that its owner (the controller's worker, a test) sets.
#include <atomic>

namespace ondrel {

// How often a loop that waits on the network looks at its stop token: a stop
// request ends it within about this long.
constexpr int kStopPollMs = 100;

// Thread-safety: safe from any thread; the flag must outlive every token.
class StopToken {
public:
    // A token that never asks for a stop.
    StopToken() : flag_(&never()) {}
    explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}
    bool stopped() const { return flag_->load(); }

private:
    static const std::atomic<bool>& never() {
        static const std::atomic<bool> kNever{false};
        return kNever;
    }

    const std::atomic<bool>* flag_;
};

}  // namespace ondrel
