/*
 * Gives storage tests control over conditions that belong to the whole process: the file size
 * limit, the SIGXFSZ action and the descriptor table seen through /proc/self. FileSizeLimit saves
 * the first two and restores them at its end. The close-on-exec check holds a reader on an empty
 * pipe while it finds the reader's descriptor and its flags, and only then feeds it.
 */
#include "tests/storage/storage_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ondrel {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &oldAction_);  // the write fails instead of killing us
    rlimit limit = old_;
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    // The limit is restored before the signal action, so the low limit never meets a SIGXFSZ that
    // kills.
    setrlimit(RLIMIT_FSIZE, &old_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
}

mode_t fileMode(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1;  // the iterator's own descriptor
}

namespace {

// The descriptor other than `except` that names `target`, or -1.
int findDescriptorFor(const std::filesystem::path& target, int except) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd == except) continue;
        // A descriptor closed since the listing yields an empty path here and matches nothing.
        if (std::filesystem::read_symlink(entry.path(), ec) == target) return fd;
    }
    return -1;
}

bool hasCloseOnExec(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        // The kernel prints these flags in octal, hence base 8.
        if (key == "flags:") return (std::stoul(value, nullptr, 8) & O_CLOEXEC) != 0;
    }
    return false;
}

}  // namespace

bool readerClosesOnExec(const std::filesystem::path& fifo, const std::string& contents,
                        const std::function<void()>& reader) {
    if (mkfifo(fifo.c_str(), 0600) != 0) return false;
    std::thread thread(reader);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Succeeds as soon as the reader waits in its open().
    int writer = -1;
    while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int readerFd = -1;
    while (writer >= 0 && readerFd < 0 && std::chrono::steady_clock::now() < deadline) {
        readerFd = findDescriptorFor(std::filesystem::canonical(fifo), writer);
        if (readerFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing has been written yet, so a reader waiting for data still holds its descriptor.
    const bool closesOnExec = readerFd >= 0 && hasCloseOnExec(readerFd);
    if (writer >= 0) {
        // Back to blocking mode, so contents larger than the pipe's buffer wait for the reader
        // instead of being cut short.
        fcntl(writer, F_SETFL, 0);
        (void)!write(writer, contents.data(), contents.size());
        close(writer);
    } else {
        // The reader never opened the pipe; open and close it ourselves so
        // that a reader blocked in open() still finishes.
        close(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    }
    thread.join();
    return closesOnExec;
}

}  // namespace ondrel
