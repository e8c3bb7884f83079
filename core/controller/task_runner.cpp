/*
 * Gives each task a fresh thread, one at a time, all sharing one stop flag.
 */
#include "core/controller/task_runner.h"

#include <utility>

namespace ondrel {

TaskRunner::~TaskRunner() {
    stopAndJoin();
}

void TaskRunner::run(std::function<void()> task) {
    if (thread_.joinable()) thread_.join();
    // Cleared only after the join, or the old task could miss its stop.
    stop_.store(false);
    thread_ = std::thread(std::move(task));
}

void TaskRunner::stopAndJoin() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

}  // namespace ondrel
