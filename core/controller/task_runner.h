#pragma once
// The controller's worker: one thread running one task at a time, and the
// stop flag its tasks look at.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/stop_token.h"

namespace ondrel {

class TaskRunner {
public:
    TaskRunner() = default;
    ~TaskRunner();  // stops and joins the running task
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Waits for the running task to end, clears the stop flag (a pause that
    // came before is forgotten) and starts `task`. Owner's thread only.
    void run(std::function<void()> task);
    // Asks the running task to stop; it ends at its next look. Any thread.
    void stop() { stop_.store(true); }
    // Stops the running task and waits for it. Owner's thread only.
    void stopAndJoin();
    StopToken token() const { return StopToken(stop_); }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace ondrel
