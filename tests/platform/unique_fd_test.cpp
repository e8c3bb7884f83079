// The one descriptor owner and its whole-buffer loops, on real pipes and files.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace ondrel {

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceOwnershipEnds) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd reader(fds[0]);
        UniqueFd writer(fds[1]);
        UniqueFd moved(std::move(writer));
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(moved.get(), fds[1]);
        UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(isOpen(fds[1]));
        EXPECT_TRUE(assigned.reset());
        EXPECT_FALSE(isOpen(fds[1]));
        EXPECT_TRUE(assigned.reset());  // nothing held: nothing to close
        EXPECT_TRUE(isOpen(fds[0]));
    }
    EXPECT_FALSE(isOpen(fds[0]));

    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int kept = -1;
    {
        UniqueFd owner(fds[0]);
        kept = owner.release();
        UniqueFd other(fds[1]);
        other = UniqueFd(kept);  // closes fds[1], takes the released one
        EXPECT_FALSE(isOpen(fds[1]));
    }
    EXPECT_FALSE(isOpen(kept));
}

// More than a pipe holds at once: writeAll goes on after short writes while
// a reader drains the other end, and readAll collects it all to the end.
TEST(UniqueFd, WholeBuffersThroughAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    std::string sent(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 977);
    bool written = false;
    std::thread producer([&] {
        written = writeAll(writer.get(), sent);
        writer.reset();
    });
    std::string received = "kept:";
    const bool read = readAll(reader.get(), received);
    producer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(read);
    EXPECT_TRUE(received == "kept:" + sent);
}

TEST(UniqueFd, FailuresReportTheSystemError) {
    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    errno = 0;
    EXPECT_FALSE(writeAll(full.get(), "x"));
    EXPECT_EQ(errno, ENOSPC);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd reader(fds[0]);
    const UniqueFd writer(fds[1]);
    std::string out;
    errno = 0;
    EXPECT_FALSE(readAll(writer.get(), out));  // the write end cannot be read
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(writeAll(reader.get(), "x"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(writeAll(writer.get(), ""));  // nothing to write is no failure
}

}  // namespace

}  // namespace ondrel
