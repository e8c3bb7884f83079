#pragma once
// The one owner of a file descriptor, and the loops that move a whole buffer
// through one. Every descriptor of the launcher and the publisher lives in a
// UniqueFd, so none is leaked on an early return.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the held descriptor now and reports whether that close succeeded:
    // a failed close of a written file can mean lost data.
    bool reset() noexcept;

private:
    int fd_ = -1;
};

// The one place that loops over short reads and writes and interruptions
// (EINTR). Thread-safety: as safe as the descriptor's own use.

// Writes all of `data`. False (with errno set) when a write fails;
// `written`, when given, gets how many bytes reached the file either way.
bool writeAll(int fd, std::string_view data, size_t* written = nullptr);

// The piece a long read of a file takes at a time: large enough that the
// system calls cost little, small enough to look for a stop between pieces.
constexpr size_t kReadPiece = size_t{1} << 20;

// Reads until `size` bytes are in `buffer` or the file ends: how many were
// read, or -1 (with errno set) when a read fails.
ssize_t readFull(int fd, void* buffer, size_t size);
// The same from `offset`, leaving the file position alone.
ssize_t preadFull(int fd, void* buffer, size_t size, uint64_t offset);

// Appends everything up to the end of the file to `out`. False (with errno
// set) when a read fails; `out` then holds what was read before.
bool readAll(int fd, std::string& out);

}  // namespace ondrel
