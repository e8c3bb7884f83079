// Crash safety: a download of a multi-file game in a separate process, killed
// with SIGKILL at several points and started again, ends with the game
// byte-exact, and no file that was already in place is fetched again.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/download_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

class CrashTest : public ::testing::Test {
protected:
    Child start() {
        const std::string home = "HOME=" + root.path().string();
        const std::string config = "XDG_CONFIG_HOME=" + (root.path() / "config").string();
        const std::string data = "XDG_DATA_HOME=" + (root.path() / "data").string();
        const std::string url = server.url();
        const std::string install = (root.path() / "Games").string();
        const std::string manifestFile = (root.path() / "manifest.txt").string();
        std::vector<char*> env = {const_cast<char*>(home.c_str()), const_cast<char*>(config.c_str()),
                                  const_cast<char*>(data.c_str()), nullptr};
        std::vector<char*> args = {const_cast<char*>(CRASH_CHILD), const_cast<char*>(url.c_str()),
                                   const_cast<char*>(install.c_str()), const_cast<char*>(manifestFile.c_str()),
                                   nullptr};
        Child child;
        EXPECT_EQ(posix_spawn(&child.pid, CRASH_CHILD, nullptr, nullptr, args.data(), env.data()), 0);
        return child;
    }

    // Polls for the child's end; true when it ended.
    static bool reaped(Child& child) {
        if (child.exited) return true;
        if (waitpid(child.pid, &child.status, WNOHANG) == child.pid) child.exited = true;
        return child.exited;
    }

    TempDir root;
    TempDir served;
    LoopbackServer server{served.path()};
};

TEST_F(CrashTest, KilledRunsEndByteExactWithoutFetchingFinishedFilesAgain) {
    // A large file first (its partial file outlives a kill), then many
    // small ones, so that kills land inside files, between them and between
    // a finished file and the next save of the digest cache.
    std::map<std::string, std::string> contents;
    contents["big.pak"] = testBytes(3000000, 1);
    for (int i = 0; i < 14; ++i) {
        contents["data/part " + std::to_string(i) + ".dat"] = testBytes(60000 + 23000 * static_cast<size_t>(i), 2 + i);
    }
    contents["data/empty.dat"] = "";
    {
        std::ofstream manifest(root.path() / "manifest.txt");
        manifest << "crashgame\n";
        manifest << contents["big.pak"].size() << '\t' << sha256Hex(contents["big.pak"]) << "\tbig.pak\n";
        for (const auto& [rel, content] : contents) {
            writeFile(served.path() / rel, content);
            if (rel != "big.pak") manifest << content.size() << '\t' << sha256Hex(content) << '\t' << rel << '\n';
        }
    }
    const std::filesystem::path game = root.path() / "Games" / "crashgame";
    server.setRateLimit(2000000);

    // Kill after this many more bytes have been sent (first one inside the
    // large file, with a good part of it written to disk).
    const uint64_t steps[] = {2000000, 1600000, 300000, 700000, 250000, 500000};
    std::map<std::string, size_t> requestsWhenFinished;
    for (const uint64_t step : steps) {
        const uint64_t from = server.totalBytesSent();
        Child child = start();
        const auto limit = Clock::now() + 20s;
        while (!reaped(child) && server.totalBytesSent() < from + step && Clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        if (!reaped(child)) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &child.status, 0);
        }
        for (const auto& [rel, content] : contents) {
            const std::string path = LoopbackServer::filePath(rel);
            if (!requestsWhenFinished.count(path) && fileExists(game / rel) && readFile(game / rel) == content) {
                requestsWhenFinished[path] = server.requestCount(path);
            }
        }
    }
    EXPECT_LT(requestsWhenFinished.size(), contents.size()) << "the kills came too late to show anything";
    EXPECT_GT(requestsWhenFinished.size(), 1u);

    Child last = start();
    const auto limit = Clock::now() + 60s;
    while (!reaped(last) && Clock::now() < limit) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(last.exited) << "the last run did not end";
    EXPECT_TRUE(WIFEXITED(last.status) && WEXITSTATUS(last.status) == 0);

    for (const auto& [rel, content] : contents) {
        EXPECT_TRUE(readFile(game / rel) == content) << rel;
        EXPECT_FALSE(fileExists(partOf(game / rel))) << rel;
    }
    for (const auto& [path, count] : requestsWhenFinished) {
        EXPECT_EQ(server.requestCount(path), count) << path << " was fetched again after it was in place";
    }
    // The large file was resumed, not fetched again from the start.
    size_t fromStart = 0;
    for (const LoopbackRequest& r : server.requests()) {
        if (r.path == "/api/download/big.pak" && !r.rangeStart) ++fromStart;
    }
    EXPECT_EQ(fromStart, 1u);
}

}  // namespace
