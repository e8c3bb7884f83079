#pragma once
// One launcher per configuration: an advisory lock on a file in the config
// folder, held for the life of the process. The system releases it when the
// process ends in any way (a crash or SIGKILL included), and the descriptor
// is close-on-exec, so a game started from the launcher never holds it.
#include <filesystem>

#include "platform/unique_fd.h"

namespace ondrel {

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock in `folder` (created when missing). False only when
    // another process holds it; any other failure lets this one run.
    bool acquire(const std::filesystem::path& folder);

private:
    UniqueFd fd_;
};

}  // namespace ondrel
