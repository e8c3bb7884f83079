/*
 * Opens the lock file, tries a non-blocking exclusive flock and keeps the descriptor in fd_ on
 * success, since closing it would drop the lock.
 */
#include "storage/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ondrel {

bool InstanceLock::acquire(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path path = folder / "launcher.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return true;
    int result = 0;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only EWOULDBLOCK means the lock is held elsewhere; any other error returns true.
    if (result != 0) return errno != EWOULDBLOCK;
    fd_ = std::move(fd);
    return true;
}

}  // namespace ondrel
