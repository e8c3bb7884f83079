// Download runs over HTTP/2 with many streams on one connection: nginx over
// TLS in front of the test server (tests/support/nginx_front.h) refuses,
// ends connections with GOAWAY and answers 429 as a real server does, while
// the test server behind it scripts stalls and logs what reached it. The
// process trusts the test CA alone (tests/support/private_trust.h), as the
// launcher verifies TLS as the system does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/update/download_run.h"
#include "tests/core/download_fixture.h"
#include "tests/support/nginx_front.h"
#include "tests/support/private_trust.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const ::testing::Environment* const kTrustedCa =
    ::testing::AddGlobalTestEnvironment(new TrustedTestCa);

class ManyStreams : public DownloadFixture {
protected:
    // Back-off waits end at once; the 429's lasts a fifth of a second for real.
    ManyStreams() {
        hooks.waitTime = [](std::chrono::milliseconds ms) { return ms == 8000ms ? 200ms : 0ms; };
    }

    // `count` files of `size` bytes behind nginx with `limits`.
    void publish(int count, size_t size, const FrontLimits& limits) {
        ASSERT_TRUE(TrustedTestCa::trusted()) << "no private mount namespace for the test CA";
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < count; ++i) files.emplace_back("s/" + std::to_string(i), randomBytes(size, 900 + i));
        manifest = makeGame(files);
        front = std::make_unique<NginxFront>(TrustedTestCa::certificate(), server.port(), limits);
        ASSERT_TRUE(front->running()) << front->errors();
    }

    Outcome runAll() {
        DownloadRunInput input{
            .addresses = {.serverUrl = front->url()}, .folder = game, .manifest = manifest, .list = {}};
        for (uint64_t i = 0; i < manifest.files.size(); ++i) input.list.push_back(i);
        progress.startDownload(0);
        return runDownload(input, progress, StopToken(stopFlag), hooks);
    }

    // Every file of the game is in place byte-exact.
    void expectByteExact() {
        for (const FileEntry& f : manifest.files) {
            EXPECT_TRUE(sha256Hex(readFile(game / f.path)) == f.sha256) << f.path;
        }
    }

    int frontStatusCount(int status) const {
        const std::vector<FrontRequest> log = front->log();
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const FrontRequest& r) { return r.status == status; }));
    }

    GameManifest manifest;
    std::unique_ptr<NginxFront> front;
};

struct PushBack {
    const char* name;
    FrontLimits limits;
    int mostRefusals;  // 429s nginx may answer before the run holds back
    int leastConnections;
};

// A server that allows fewer than the run would keep in flight: the run goes
// on with what it allows and ends byte-exact. After a 429 the run holds its
// window below the limit the server named instead of asking again and again.
TEST_F(ManyStreams, PushedBackRunsGoOnWithWhatTheServerAllowsAndEndByteExact) {
    constexpr int kFiles = 160;
    const std::vector<PushBack> cases = {
        {"429 past 16 requests at once", {.requestsInProgress = 16}, kFiles / 2, 1},
        {"8 streams a connection", {.streamsPerConnection = 8}, 0, 1},
        {"GOAWAY after every 40 requests", {.requestsPerConnection = 40}, 0, kFiles / 40},
    };
    server.setRateLimit(1000000);  // per request: requests overlap
    for (const PushBack& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(game);
        ASSERT_NO_FATAL_FAILURE(publish(kFiles, 64 << 10, c.limits));
        const Outcome outcome = runAll();
        ASSERT_EQ(outcome.ending, Ending::Done) << describeFailure(outcome.failure);
        expectByteExact();
        const std::vector<FrontRequest> log = front->log();
        std::set<uint64_t> connections;
        for (const FrontRequest& r : log) connections.insert(r.connection);
        EXPECT_LE(frontStatusCount(429), c.mostRefusals);
        EXPECT_GE(static_cast<int>(connections.size()), c.leastConnections);
        EXPECT_EQ(frontStatusCount(200) + frontStatusCount(206), kFiles);
        front.reset();
    }
}

// One stream stalls for four seconds among 64 others: the others all end
// before it, on the same connection.
TEST_F(ManyStreams, StalledStreamDoesNotHoldTheOthers) {
    constexpr int kFiles = 64;
    hooks.limits.lowSpeedTimeS = 30;
    ASSERT_NO_FATAL_FAILURE(publish(kFiles, 32 << 10, {}));
    const std::string stalled = downloadPath(manifest.files[0].path);
    server.queue(stalled, Answer().stall(4000ms, 1000));
    const Outcome outcome = runAll();
    ASSERT_EQ(outcome.ending, Ending::Done) << describeFailure(outcome.failure);
    expectByteExact();
    const std::vector<ServedRequest> log = server.settledRequests();
    std::chrono::steady_clock::time_point stallEnded{};
    for (const ServedRequest& r : log) {
        if (r.path == stalled && r.status != 0) stallEnded = std::max(stallEnded, r.ended);
    }
    ASSERT_NE(stallEnded, std::chrono::steady_clock::time_point{});
    for (const ServedRequest& r : log) {
        if (r.path.starts_with(kDownloadPrefix) && r.path != stalled) {
            EXPECT_LT(r.ended, stallEnded) << r.path;
        }
    }
    std::set<uint64_t> connections;
    for (const FrontRequest& r : front->log()) connections.insert(r.connection);
    EXPECT_EQ(connections.size(), 1u);
}

// Paused with 64 streams in flight, the run keeps every partial file; the
// next run asks each one only for its missing bytes.
TEST_F(ManyStreams, PauseWithSixtyFourInFlightThenContinue) {
    constexpr int kFiles = 120;
    constexpr size_t kSize = 400000;
    ASSERT_NO_FATAL_FAILURE(publish(kFiles, kSize, {}));
    server.setRateLimit(100000);  // per request: 64 in flight long before any ends
    Outcome first;
    std::thread run([&] { first = runAll(); });
    // 64 files sent in part, then every byte sent so far received: each of
    // them holds bytes when the run stops, however slowly they got there.
    const auto partSent = [&] {
        size_t count = 0;
        for (const FileEntry& f : manifest.files) {
            const uint64_t sent = server.bytesSent(downloadPath(f.path));
            count += sent > 0 && sent < f.size ? 1 : 0;
        }
        return count;
    };
    const bool reached = waitFor([&] { return partSent() >= 64; });
    const uint64_t sent = server.totalBytesSent();
    const bool arrived = waitFor([&] { return progress.receivedTotal() >= sent; });
    stopFlag = true;
    run.join();
    ASSERT_TRUE(reached && arrived);
    EXPECT_EQ(first.ending, Ending::Stopped);
    waitFor([&] { return server.open() == 0; });

    // Every one of the 64 is kept in part, or ended while the test waited
    // for its bytes to arrive.
    std::map<std::string, uint64_t> kept;
    size_t ended = 0;
    for (const FileEntry& f : manifest.files) {
        ended += fileExists(game / f.path) ? 1 : 0;
        const std::string part = readFile(partOf(game / f.path));
        if (part.empty()) continue;
        EXPECT_TRUE(part == readFile(served.path() / f.path).substr(0, part.size())) << f.path;
        kept[f.path] = part.size();
    }
    EXPECT_GE(kept.size() + ended, 64u);
    EXPECT_GE(kept.size(), 48u);

    const size_t before = server.requests().size();
    stopFlag = false;
    server.setRateLimit(0);
    const Outcome second = runAll();
    ASSERT_EQ(second.ending, Ending::Done) << describeFailure(second.failure);
    expectByteExact();
    std::vector<ServedRequest> log = server.settledRequests();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    for (const ServedRequest& r : log) {
        const std::string rel = r.path.substr(std::string(kDownloadPrefix).size());
        if (kept.count(rel)) {
            EXPECT_EQ(r.rangeStart.value_or(0), kept[rel]) << rel;
        }
    }
}

}  // namespace

}  // namespace ondrel
