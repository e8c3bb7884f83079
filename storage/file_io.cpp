#include "storage/file_io.h"

#include "storage/install_layout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Owns one descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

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

bool syncFolder(const std::filesystem::path& folder) {
    const Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0;
}

// Takes the temporary file's lock, waiting a bounded time for another saver.
bool lockBriefly(int fd) {
    constexpr int kAttempts = 100;
    constexpr std::chrono::milliseconds kPause{10};
    for (int i = 0; i < kAttempts; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::this_thread::sleep_for(kPause);
    }
    return false;
}

enum class Attempt { Done, Failed, Again };

Attempt replaceOnce(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::string_view contents, std::optional<mode_t> exactMode) {
    // No O_TRUNC and no O_EXCL: a leftover from a crash is reused, and another
    // process may be writing this very file (the lock below orders us).
    const Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                 exactMode ? *exactMode : 0666));
    if (!file.valid() || !lockBriefly(file.get())) return Attempt::Failed;
    // While we waited, the holder may have renamed this file into place;
    // then our descriptor no longer names the temporary file.
    struct stat held {};
    struct stat named {};
    if (::fstat(file.get(), &held) != 0) return Attempt::Failed;
    if (::lstat(temp.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        return Attempt::Again;
    }
    // Mode first, then truncate: the new contents are never readable with a
    // leftover's wider bits, and the umask cannot narrow the exact mode.
    const bool written = (!exactMode || ::fchmod(file.get(), *exactMode) == 0) && ::ftruncate(file.get(), 0) == 0 &&
                         writeAll(file.get(), contents) && ::fsync(file.get()) == 0 &&
                         ::rename(temp.c_str(), target.c_str()) == 0;
    if (!written) {
        ::unlink(temp.c_str());
        return Attempt::Failed;
    }
    return syncFolder(target.parent_path()) ? Attempt::Done : Attempt::Failed;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& contents) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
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
    const std::filesystem::path temp = replacementPath(*target);
    constexpr int kAttempts = 8;  // each retry means another saver finished meanwhile
    for (int i = 0; i < kAttempts; ++i) {
        const Attempt attempt = replaceOnce(*target, temp, contents, exactMode);
        if (attempt != Attempt::Again) return attempt == Attempt::Done;
    }
    return false;
}
