#pragma once
// Helpers for the storage tests: a simulated full disk, file modes, open
// descriptors.
#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>

namespace ondrel {

// While it lives, writes of this process past `bytes` into any file fail
// (EFBIG), as on a disk that fills up in the middle of a save. Works without
// privileges, also for root, for whom a read-only folder is no obstacle.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
};

// Permission bits of `path` (following links).
mode_t fileMode(const std::filesystem::path& path);

// Descriptors this process has open.
int openDescriptorCount();

// Makes `fifo` a named pipe, runs `reader` (which must open and read it) on a
// thread, and returns whether the reader's descriptor for it carries
// close-on-exec. `contents` is then written and the pipe closed so the reader
// finishes; the thread is joined before returning.
bool readerClosesOnExec(const std::filesystem::path& fifo, const std::string& contents,
                        const std::function<void()>& reader);

}  // namespace ondrel
