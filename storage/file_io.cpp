#include "storage/file_io.h"

#include "platform/unique_fd.h"
#include "storage/install_layout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace ondrel {

namespace {

// The file a chain of symbolic links ends at (the path itself when it is no
// link or does not exist); nothing for a loop or an unreadable link.
std::optional<std::filesystem::path> followLinks(std::filesystem::path path) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return std::nullopt;
}

// Takes the folder's lock, waiting a bounded time for another saver: a hung
// process must not hang us.
bool lockBriefly(int fd) {
    constexpr int kAttempts = 2000;
    constexpr std::chrono::milliseconds kPause{1};
    for (int i = 0; i < kAttempts; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::this_thread::sleep_for(kPause);
    }
    return false;
}

bool writeAndRename(int folder, const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::string_view contents, std::optional<mode_t> exactMode) {
    // A leftover of a crashed save goes first, so the new file is created
    // afresh: with our mode, never a leftover's wider one.
    ::unlink(temp.c_str());
    const UniqueFd file(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exactMode ? *exactMode : 0666));
    if (!file.valid()) return false;
    // The umask may have narrowed the exact mode; it can only have removed
    // bits, so the file was never more open than asked.
    const bool written = (!exactMode || ::fchmod(file.get(), *exactMode) == 0) && writeAll(file.get(), contents) &&
                         ::fsync(file.get()) == 0 && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!written) {
        ::unlink(temp.c_str());
        return false;
    }
    return ::fsync(folder) == 0;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& contents) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    contents.clear();
    return readAll(file.get(), contents);
}

std::filesystem::path replacementPath(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    temp += kPartSuffix;
    return temp;
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view contents,
                         std::optional<mode_t> exactMode) {
    const std::optional<std::filesystem::path> target = followLinks(path);
    if (!target) return false;
    const std::filesystem::path parent = target->parent_path();
    // The folder's lock orders two savers (two launcher windows) of the same
    // file; the same descriptor then flushes the rename to disk.
    const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || !lockBriefly(folder.get())) return false;
    return writeAndRename(folder.get(), *target, replacementPath(*target), contents, exactMode);
}

}  // namespace ondrel
