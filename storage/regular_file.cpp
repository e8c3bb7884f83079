/*
 * Opens first and checks the type afterwards on the descriptor, so a path swapped in between
 * cannot change the answer. The three open functions pass what they opened through keepRegular(),
 * which turns anything but a regular file into an invalid descriptor. factsOf() and
 * regularFileSize() open nothing and describe the path only at the moment of their lstat.
 */
#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/openat2.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "storage/digest_cache.h"

namespace ondrel {

namespace {

// O_NONBLOCK lets a FIFO open for reading return at once, before the type check; O_NOFOLLOW covers
// only the last path component.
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

namespace {

// Kernels before openat2: one component at a time, none of them a link or "..".
UniqueFd walkBeneath(int folder, const std::filesystem::path& relative) {
    UniqueFd at;
    int dir = folder;
    std::filesystem::path last;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        // A trailing slash yields an empty last component, so "a/" is refused too.
        if (it->empty() || *it == "." || *it == "..") return UniqueFd();
        if (std::next(it) == relative.end()) {
            last = *it;
            break;
        }
        // For "a/b/c" this opens a, then b beneath it, and leaves c as `last`. The openat finishes
        // before the assignment replaces `at`, so `dir` is still open when used.
        at = UniqueFd(::openat(dir, it->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!at.valid()) return at;
        dir = at.get();
    }
    if (last.empty()) return UniqueFd();
    return UniqueFd(::openat(dir, last.c_str(), O_RDONLY | kUntrusted));
}

}  // namespace

UniqueFd openRegularBeneath(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    // `folder` itself may be a link; the restrictions start beneath it.
    const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || relative.empty() || relative.is_absolute()) return UniqueFd();
    open_how how{};
    how.flags = O_RDONLY | kUntrusted;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir.get(), relative.c_str(), &how, sizeof how);
    // Only a missing system call leads to the walk; a path the kernel refused stays refused.
    if (fd < 0 && errno == ENOSYS) return keepRegular(walkBeneath(dir.get(), relative));
    return keepRegular(UniqueFd(fd < 0 ? -1 : static_cast<int>(fd)));
}

UniqueFd openRegularForWriting(const std::filesystem::path& path, bool append) {
    const int mode = O_WRONLY | O_CREAT | kUntrusted | (append ? O_APPEND : O_TRUNC);
    UniqueFd fd(::open(path.c_str(), mode, 0666));
    // ELOOP: a link; ENXIO: a FIFO without a reader. A folder stays (EISDIR).
    if (!fd.valid() && errno != ELOOP && errno != ENXIO) return fd;
    fd = keepRegular(std::move(fd));
    if (fd.valid()) return fd;
    // ENOENT is fine, as the name is already free; any other failure returns the invalid
    // descriptor.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fd;
    // O_EXCL fails if something took the name again. The new file is empty, so O_APPEND is not
    // needed to keep old content.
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
    // On false, `size` keeps its previous value.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

}  // namespace ondrel
