#pragma once
// The one owner of a file descriptor, and the loops that move a whole buffer
// through one. Every descriptor of the launcher and the publisher lives in a
// UniqueFd, so none is leaked on an early return.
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

// Writes all of `data`, going on after short writes and interruptions. False
// (with errno set) when a write fails.
bool writeAll(int fd, std::string_view data);

// Appends everything up to the end of the file to `out`. False (with errno
// set) when a read fails; `out` then holds what was read before.
bool readAll(int fd, std::string& out);

}  // namespace ondrel
