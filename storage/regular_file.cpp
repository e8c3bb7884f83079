#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kUntrusted = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Keeps `fd` only when it is a regular file.
int keepRegular(int fd) {
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int openRegularForReading(const std::filesystem::path& path) {
    return keepRegular(::open(path.c_str(), O_RDONLY | kUntrusted));
}

int openRegularForWriting(const std::filesystem::path& path, bool append) {
    const int mode = O_WRONLY | O_CREAT | kUntrusted | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), mode, 0666);
    // ELOOP: a link; ENXIO: a FIFO without a reader. A folder stays (EISDIR).
    if (fd < 0 && errno != ELOOP && errno != ENXIO) return -1;
    fd = keepRegular(fd);
    if (fd >= 0) return fd;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return keepRegular(::open(path.c_str(), (mode & ~O_APPEND) | O_EXCL, 0666));
}

bool regularFileSize(const std::filesystem::path& path, uint64_t& size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}
