#pragma once
// A FIFO planted in a game folder, and a bounded way out for code that
// blocks on it: opening the FIFO's other end once lets a blocked open return
// (later writes then fail instead of blocking for ever).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace ondrel {

inline bool plantFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs `work` on a thread. True when it ended within `limit`; otherwise the
// FIFO at `fifo` is opened from both sides until it ends, and false.
inline bool endsWithin(std::chrono::milliseconds limit, const std::filesystem::path& fifo,
                       const std::function<void()>& work) {
    ::signal(SIGPIPE, SIG_IGN);  // writes into the opened FIFO fail with EPIPE
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    for (int i = 0; i < 200 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
        for (const int flags : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open(fifo.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    done.wait();
    return false;
}

}  // namespace ondrel
