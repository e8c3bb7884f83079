#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "storage/digest_cache.h"

namespace ondrel {

namespace {

constexpr int kUntrusted = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Keeps `fd` only when it is a regular file.
UniqueFd keepRegular(UniqueFd fd) {
    struct stat info {};
    if (fd.valid() && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) return UniqueFd();
    return fd;
}

}  // namespace

UniqueFd openRegularForReading(const std::filesystem::path& path) {
    return keepRegular(UniqueFd(::open(path.c_str(), O_RDONLY | kUntrusted)));
}

UniqueFd openRegularForWriting(const std::filesystem::path& path, bool append) {
    const int mode = O_WRONLY | O_CREAT | kUntrusted | (append ? O_APPEND : O_TRUNC);
    UniqueFd fd(::open(path.c_str(), mode, 0666));
    // ELOOP: a link; ENXIO: a FIFO without a reader. A folder stays (EISDIR).
    if (!fd.valid() && errno != ELOOP && errno != ENXIO) return fd;
    fd = keepRegular(std::move(fd));
    if (fd.valid()) return fd;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fd;
    return keepRegular(UniqueFd(::open(path.c_str(), (mode & ~O_APPEND) | O_EXCL, 0666)));
}

FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {.regular = true,
            .size = static_cast<uint64_t>(info.st_size),
            .mtime = mtimeTicksFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
}

bool regularFileSize(const std::filesystem::path& path, uint64_t& size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

}  // namespace ondrel
