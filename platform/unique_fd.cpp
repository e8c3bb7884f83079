/*
 * Hands descriptors from owner to owner and moves whole buffers through them. Ownership passes
 * through release, which leaves -1 behind, so a descriptor moved away or reset is not closed
 * again. Both sized reads share readLoop and differ only in the system call they give it; readAll
 * is built on readFull.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ondrel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor in reset and then take -1 from
    // itself.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept {
    return std::exchange(fd_, -1);
}

bool UniqueFd::reset() noexcept {
    const int fd = release();
    // Linux frees the descriptor even when close is interrupted, so it is
    // never closed twice.
    return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, std::string_view data, size_t* written) {
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // no progress: give up rather than spin
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written != nullptr) *written = done;
    return ok;
}

namespace {

// Reads with `readAt(buffer, size, done)` until `size` bytes or the end.
template <typename ReadAt>
ssize_t readLoop(void* buffer, size_t size, ReadAt readAt) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = readAt(bytes + done, size - done, done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t readFull(int fd, void* buffer, size_t size) {
    return readLoop(buffer, size, [fd](char* to, size_t want, size_t) { return ::read(fd, to, want); });
}

ssize_t preadFull(int fd, void* buffer, size_t size, uint64_t offset) {
    // pread leaves the file position alone, so each round adds what is done to the offset: with
    // 100 of 300 bytes read from 1000, the next call asks for 200 at 1100.
    return readLoop(buffer, size, [fd, offset](char* to, size_t want, size_t done) {
        return ::pread(fd, to, want, static_cast<off_t>(offset + done));
    });
}

bool readAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = readFull(fd, buffer, sizeof buffer);
        if (n < 0) return false;
        out.append(buffer, static_cast<size_t>(n));
        // readFull comes back short only at the end of the file, so a full buffer means another
        // round; a file of exactly 65536 bytes takes a second one that reads 0.
        if (static_cast<size_t>(n) < sizeof buffer) return true;
    }
}

}  // namespace ondrel
