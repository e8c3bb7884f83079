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
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/update/download_run.h"
#include "storage/regular_file.h"
#include "tests/core/download_fixture.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/nginx_front.h"
#include "tests/support/private_trust.h"

namespace ondrel {

extern char** environ;

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const ::testing::Environment* const kTrustedCa =
    ::testing::AddGlobalTestEnvironment(new TrustedTestCa);
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

class CrashTest : public ::testing::Test {
protected:
    CrashTest() { server.answerPrefix(kDownloadPrefix, Answer::folder(served.path())); }

    Child start() {
        std::vector<std::string> environment = root.environment();
        const std::string url = front ? front->url() : server.url();
        const std::string install = (root.path() / "Games").string();
        const std::string manifestFile = (root.path() / "manifest.txt").string();
        std::vector<char*> env;
        for (std::string& variable : environment) env.push_back(variable.data());
        env.push_back(nullptr);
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

    // Serves `contents` and writes the child's manifest: `first` (when not
    // empty) leads, the rest follow in name order. Files named in `indexed`
    // get a block index.
    void publish(const std::map<std::string, std::string>& contents, const std::string& first = {},
                 const std::set<std::string>& indexed = {}) {
        std::ofstream manifest(root.path() / "manifest.txt");
        manifest << "crashgame\n";
        const auto line = [&](const std::string& rel) {
            const std::string& content = contents.at(rel);
            manifest << content.size() << '\t' << sha256Hex(content) << '\t' << rel;
            if (indexed.count(rel)) {
                server.answer(std::string(kBlocksPrefix) + "i/" + sha256Hex(content),
                              Answer::text(blockIndexBytesOf(content)));
                manifest << "\ti/" << sha256Hex(content);
            }
            manifest << '\n';
        };
        if (!first.empty()) line(first);
        for (const auto& [rel, content] : contents) {
            writeFile(served.path() / rel, content);
            if (rel != first) line(rel);
        }
    }

    // Starts a child and kills it with SIGKILL once `step` more bytes have
    // been sent, `open` requests are open at that moment and `also` holds
    // (or after the wait's limit, or when it ends by itself). True when it
    // was killed with `open` open.
    bool killAfter(uint64_t step, int open = 0, const std::function<bool()>& also = {}) {
        const uint64_t from = server.totalBytesSent();
        Child child = start();
        bool ready = false;
        waitFor([&] {
            ready = server.totalBytesSent() >= from + step && server.open() >= open && (!also || also());
            return ready || reaped(child);
        });
        if (!reaped(child)) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &child.status, 0);
        }
        // The server notes the lost connections before the next child starts.
        waitFor([&] { return server.open() == 0; });
        return ready && !WIFEXITED(child.status);
    }

    // Files that are in place byte-exact, with their request counts the
    // first time they were seen so.
    void noteFinished(const std::map<std::string, std::string>& contents, std::map<std::string, size_t>& seen) {
        for (const auto& [rel, content] : contents) {
            const std::string path = downloadPath(rel);
            if (!seen.count(path) && fileExists(game / rel) && readFile(game / rel) == content) {
                seen[path] = server.requestCount(path);
            }
        }
    }

    // A last child runs to the end: every file byte-exact, no partial file
    // left, and no file fetched again once it was in place.
    void finishAndCheck(const std::map<std::string, std::string>& contents,
                        const std::map<std::string, size_t>& requestsWhenFinished) {
        Child last = start();
        ASSERT_TRUE(waitFor([&] { return reaped(last); })) << "the last run did not end";
        EXPECT_TRUE(WIFEXITED(last.status) && WEXITSTATUS(last.status) == 0);
        for (const auto& [rel, content] : contents) {
            EXPECT_TRUE(readFile(game / rel) == content) << rel;
            EXPECT_FALSE(fileExists(partOf(game / rel))) << rel;
        }
        for (const auto& [path, count] : requestsWhenFinished) {
            EXPECT_EQ(server.requestCount(path), count) << path << " was fetched again after it was in place";
        }
    }

    // Requests that resumed a partial file by range; a file resumed once is
    // never asked for from its start again.
    size_t resumedByRange() {
        std::map<std::string, bool> resumed;
        size_t ranged = 0;
        for (const ServedRequest& r : server.settledRequests()) {
            EXPECT_FALSE(resumed[r.path] && !r.rangeStart) << r.path << " started over after it was resumed";
            if (r.rangeStart && *r.rangeStart > 0) {
                resumed[r.path] = true;
                ++ranged;
            }
        }
        return ranged;
    }

    PrivateHome root;
    TempDir served;
    TestServer server;
    std::unique_ptr<NginxFront> front;  // when set, the children fetch through it
    const std::filesystem::path game = root.path() / "Games" / "crashgame";
};

TEST_F(CrashTest, KilledRunsEndByteExactWithoutFetchingFinishedFilesAgain) {
    // A large file first (its partial file outlives a kill), then many
    // small ones, so that kills land inside files, between them and between
    // a finished file and the next save of the digest cache.
    std::map<std::string, std::string> contents;
    contents["big.pak"] = randomBytes(3000000, 1);
    for (int i = 0; i < 14; ++i) {
        contents["data/part " + std::to_string(i) + ".dat"] =
            randomBytes(60000 + 23000 * static_cast<size_t>(i), 2 + i);
    }
    contents["data/empty.dat"] = "";
    publish(contents, "big.pak");
    server.setRateLimit(2000000);

    // Kill after this many more bytes have been sent (first one inside the
    // large file, with a good part of it written to disk).
    // Bytes sent may still sit in the socket's buffers when the child is
    // killed: the first kill waits for a good part of the large file on disk.
    const auto bigPartHolds = [&] {
        uint64_t size = 0;
        return regularFileSize(partOf(game / "big.pak"), size) && size >= 1000000;
    };
    std::map<std::string, size_t> requestsWhenFinished;
    bool first = true;
    for (const uint64_t step : {2000000, 1600000, 300000, 700000, 250000, 500000}) {
        killAfter(step, 0, first ? std::function<bool()>(bigPartHolds) : std::function<bool()>());
        noteFinished(contents, requestsWhenFinished);
        if (first) {
            EXPECT_LT(requestsWhenFinished.size(), contents.size()) << "the first kill came too late to show anything";
            EXPECT_GT(requestsWhenFinished.size(), 1u);
        }
        first = false;
    }

    finishAndCheck(contents, requestsWhenFinished);
    // The large file was resumed, not fetched again from the start.
    size_t fromStart = 0;
    for (const ServedRequest& r : server.requests()) {
        if (r.path == "/api/download/big.pak" && !r.rangeStart) ++fromStart;
    }
    EXPECT_EQ(fromStart, 1u);
}

// Kills while eight transfers are in flight: every partial file keeps what
// reached it and is resumed by range, never fetched from the start again.
TEST_F(CrashTest, KilledWithEightInFlightThenContinued) {
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 32; ++i) {
        contents["set/" + std::to_string(i) + ".dat"] = randomBytes(400000 + 7919 * static_cast<size_t>(i), 100 + i);
    }
    publish(contents);
    server.setRateLimit(400000);  // per request: a file takes about a second

    std::map<std::string, size_t> requestsWhenFinished;
    for (const uint64_t step : {1500000, 3500000, 2000000, 4000000}) {
        EXPECT_TRUE(killAfter(step, FlightLimits{}.start))
            << "not killed with eight in flight after " << step << " bytes";
        noteFinished(contents, requestsWhenFinished);
    }
    EXPECT_LT(requestsWhenFinished.size(), contents.size()) << "the kills came too late to show anything";
    EXPECT_GT(requestsWhenFinished.size(), 1u);

    finishAndCheck(contents, requestsWhenFinished);
    EXPECT_GE(resumedByRange(), static_cast<size_t>(FlightLimits{}.start));
}

// The same over HTTP/2 through nginx, killed with 64 streams in flight on
// its one connection.
TEST_F(CrashTest, KilledWithSixtyFourStreamsInFlightThenContinued) {
    ASSERT_TRUE(TrustedTestCa::trusted()) << "no private mount namespace for the test CA";
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 100; ++i) {
        contents["set/" + std::to_string(i) + ".dat"] = randomBytes(1000000 + 1009 * static_cast<size_t>(i), 500 + i);
    }
    publish(contents);
    front = std::make_unique<NginxFront>(TrustedTestCa::certificate(), server.port(), FrontLimits{});
    ASSERT_TRUE(front->running()) << front->errors();
    // Per request: 64 in flight long before any file ends, each past the
    // 256 KiB a transfer holds before writing when the kill comes.
    server.setRateLimit(100000);

    std::map<std::string, size_t> requestsWhenFinished;
    for (const uint64_t step : {30000000, 25000000}) {
        EXPECT_TRUE(killAfter(step, 64)) << "not killed with 64 in flight after " << step << " bytes";
        noteFinished(contents, requestsWhenFinished);
    }
    EXPECT_LT(requestsWhenFinished.size(), contents.size()) << "the kills came too late to show anything";

    server.setRateLimit(0);
    finishAndCheck(contents, requestsWhenFinished);
    // Most of the 64 had a block written when killed (the newest had just
    // begun) and were resumed by range.
    EXPECT_GE(resumedByRange(), 48u);
}

// Kills while a changed large file is rebuilt from its older copy: the older
// copy stays as it was until the new file is whole, each start checks it again
// and goes on after the partial file, and the file never comes whole.
TEST_F(CrashTest, KilledDuringADeltaUpdateThenContinued) {
    constexpr size_t kBlock = 64 << 10;
    const std::string old = randomBytes(3 << 20, 1);
    std::string fresh = old;
    fresh.insert(4000, randomBytes(100, 2));  // block 0 is fetched
    // Blocks 22 to 32 are fetched: one range, longer than what a kill can lose.
    const std::string region = randomBytes(600000, 3);
    fresh.replace(1500000, region.size(), region);
    const std::map<std::string, std::string> contents = {{"big.pak", fresh}, {"small.dat", randomBytes(50000, 4)}};
    writeFile(game / "big.pak", old);
    publish(contents, "big.pak", {"big.pak"});
    server.setRateLimit(512 << 10);  // per request: the long range takes about 1.4 s

    const std::string path = downloadPath("big.pak");
    for (const uint64_t step : {30000, 400000, 300000, 200000}) {
        killAfter(step);
        const std::string now = readFile(game / "big.pak");
        EXPECT_TRUE(now == old || now == fresh) << "the file in place is neither version after a kill";
    }
    finishAndCheck(contents, {});
    // The long range went on after the partial file's end, and the file never
    // came whole, whatever the kills cut off.
    bool resumedInside = false;
    for (const ServedRequest& r : server.requests()) {
        if (r.path == path) {
            EXPECT_TRUE(r.rangeStart.has_value()) << "a request for the whole file";
            resumedInside = resumedInside || r.rangeStart.value_or(0) > 22 * kBlock;
        }
    }
    EXPECT_TRUE(resumedInside);
    EXPECT_LT(server.bytesSent(path), fresh.size() / 2);
}

// Kills while a renamed large file is copied from its installed bytes: the
// source stays as it was, the new file is never in place half written, the
// copy goes on after its partial file, and no byte of it is fetched.
TEST_F(CrashTest, KilledDuringALocalCopyThenContinued) {
    const std::string big = randomBytes(48u << 20, 7);
    writeFile(game / "old name.pak", big);
    const std::map<std::string, std::string> contents = {{"new name.pak", big}, {"small.dat", randomBytes(50000, 8)}};
    publish(contents, "new name.pak");
    const std::filesystem::path part = partOf(game / "new name.pak");
    int killedMidCopy = 0;
    for (const uint64_t reached : {big.size() / 4, big.size() / 2, 3 * big.size() / 4}) {
        Child child = start();
        uint64_t size = 0;
        waitFor([&] { return reaped(child) || (regularFileSize(part, size) && size >= reached); });
        if (!reaped(child)) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &child.status, 0);
            killedMidCopy += regularFileSize(part, size) && size < big.size() ? 1 : 0;
        }
        EXPECT_TRUE(readFile(game / "old name.pak") == big) << "the source changed";
        EXPECT_TRUE(!fileExists(game / "new name.pak") || readFile(game / "new name.pak") == big);
    }
    EXPECT_GE(killedMidCopy, 1) << "no kill came during the copy";
    finishAndCheck(contents, {});
    EXPECT_EQ(server.requestCount(downloadPath("new name.pak")), 0u);
    EXPECT_TRUE(readFile(game / "old name.pak") == big);
}

}  // namespace

}  // namespace ondrel
