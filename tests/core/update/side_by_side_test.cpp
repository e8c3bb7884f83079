// A download run with several files in flight against the loopback server:
// each fault of a single transfer hits one file while others really run (the
// server holds the faulted answer until enough requests are open), a 429
// holds back new requests while running ones go on, a file that finally fails
// stops the others keeping their partial files, and the run never has more
// than eight requests open.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/update/download_run.h"
#include "storage/digest_cache.h"
#include "tests/core/download_fixture.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Ranges = std::vector<std::optional<uint64_t>>;

// The faulted file is small and starts among the first eight; the others are
// large enough to be running while its faults play out.
constexpr int kFiles = 14;
constexpr size_t kFaultedSize = 100000;
constexpr size_t kOtherSize = 600000;
constexpr uint64_t kServerRate = 1000000;  // per request
const std::string kFaulted = "f03.bin";
// How long the 429's wait really lasts in these tests (the product's is 8 s).
constexpr auto kHold = 3000ms;

std::string nameOf(int i) {
    return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
}

class SideBySide : public DownloadFixture {
protected:
    SideBySide() {
        // Back-off waits end at once; the 429's lasts kHold for real.
        hooks.waitTime = [this](std::chrono::milliseconds ms) {
            std::lock_guard<std::mutex> lock(waitsMutex);
            waits[server.requestCount()] += ms.count();
            return ms == 8000ms ? std::chrono::milliseconds(kHold) : 0ms;
        };
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = nameOf(i);
            files.emplace_back(name, randomBytes(name == kFaulted ? kFaultedSize : kOtherSize, 40 + i));
        }
        manifest = makeGame(files);
        server.setRateLimit(kServerRate);
    }

    // One run over every file of the game.
    Outcome runAll() {
        DownloadRunInput input{.addresses = {.serverUrl = server.url()}, .folder = game, .manifest = manifest};
        for (uint64_t i = 0; i < manifest.files.size(); ++i) input.list.push_back(i);
        progress.startDownload(0);
        return runDownload(input, progress, StopToken(stopFlag), hooks);
    }

    std::string contentOf(const std::string& name) { return readFile(served.path() / name); }

    DigestCache savedCache() {
        DigestCache cache;
        cache.statePath = game / ".ondrel_state";
        cache.load();
        return cache;
    }

    // The requests for `name` among `log`, in order.
    static std::vector<ServedRequest> requestsOf(const std::vector<ServedRequest>& log, const std::string& name) {
        std::vector<ServedRequest> out;
        for (const ServedRequest& r : log) {
            if (r.path == downloadPath(name)) out.push_back(r);
        }
        return out;
    }

    // The log from request number `from` on.
    std::vector<ServedRequest> logSince(size_t from) {
        std::vector<ServedRequest> log = server.settledRequests();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())));
        return log;
    }

    GameManifest manifest;
};

struct FaultCase {
    const char* name;
    std::vector<std::pair<std::string, Answer>> faults;  // in the order they apply
    size_t keptBefore;                                   // bytes of the faulted file's partial file before the run
    std::map<std::string, Ranges> ranges;                // files requested other than once from 0
    const char* message;                                 // the run's failure; empty when it finishes
    int minPartials;                                     // others holding bytes in their partial files at the failure
};

// Every other file is fetched once, and the run ends byte-exact or with the
// faulted file's exact message (a 429 has its own test below). After a failure the others keep their
// partial files, and a retry fetches only the bytes still missing.
TEST_F(SideBySide, FaultsOfOneFileWhileOthersRun) {
    const auto open = [](Answer f) { return f.whenOpen(6); };
    const std::string f = kFaulted;
    const FaultCase cases[] = {
        {"cut", {{f, open(Answer().cut(40000))}}, 0, {{f, {std::nullopt, 40000}}}, "", 0},
        {"corrupt body", {{f, open(Answer().corrupt(50000))}}, 0, {{f, {std::nullopt, std::nullopt}}}, "", 0},
        {"range ignored", {{f, open(Answer().ignoringRanges())}}, 30000, {{f, {30000, std::nullopt}}}, "", 0},
        {"416", {{f, open(Answer::withStatus(416))}}, 30000, {{f, {30000, std::nullopt}}}, "", 0},
        {"stall", {{f, open(Answer().stall(8000ms, 500))}}, 0, {{f, {std::nullopt, 500}}}, "", 0},
        {"not found",
         {{f, open(Answer::withStatus(404))}},
         0,
         {{f, {std::nullopt}}},
         "Файл не найден на сервере: f03.bin",
         0},
        {"corrupt twice",
         {{f, open(Answer().corrupt(10))}, {f, Answer().corrupt(kFaultedSize - 1)}},
         0,
         {{f, {std::nullopt, std::nullopt}}},
         "Файл повреждён при передаче: f03.bin",
         3},
        {"500 six times",
         {{f, open(Answer::withStatus(500))},
          {f, Answer::withStatus(500)},
          {f, Answer::withStatus(500)},
          {f, Answer::withStatus(500)},
          {f, Answer::withStatus(500)},
          {f, Answer::withStatus(500)}},
         0,
         {{f, Ranges(6, std::nullopt)}},
         "Сервер ответил кодом 500 (f03.bin)",
         0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(game, ec);
        if (c.keptBefore > 0) writeFile(partOf(game / kFaulted), contentOf(kFaulted).substr(0, c.keptBefore));
        for (const auto& [name, fault] : c.faults) server.queue(downloadPath(name), fault);
        const size_t from = server.requestCount();

        const Outcome result = runAll();
        const std::vector<ServedRequest> log = logSince(from);
        // The faulted answer waited for others in flight.
        const std::vector<ServedRequest> faulted = requestsOf(log, kFaulted);
        ASSERT_FALSE(faulted.empty());
        EXPECT_GE(faulted[0].openWhenAnswered, 6);
        for (const auto& [name, ranges] : c.ranges) {
            const std::vector<ServedRequest> seen = requestsOf(log, name);
            ASSERT_EQ(seen.size(), ranges.size()) << name;
            for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].rangeStart, ranges[i]) << name << " #" << i;
        }

        if (std::string(c.message).empty()) {
            EXPECT_EQ(result.ending, Ending::Done) << describeFailure(result.failure);
            for (const FileEntry& e : manifest.files) {
                EXPECT_TRUE(readFile(game / e.path) == contentOf(e.path)) << e.path;
                EXPECT_FALSE(fileExists(partOf(game / e.path))) << e.path;
                if (c.ranges.count(e.path) == 0) {
                    EXPECT_EQ(requestsOf(log, e.path).size(), 1u) << e.path;
                }
            }
            EXPECT_EQ(savedCache().entries.size(), manifest.files.size());
            EXPECT_EQ(progress.bytesDone(), manifest.totalSize);
            continue;
        }

        EXPECT_EQ(result.ending, Ending::Failed);
        EXPECT_EQ(describeFailure(result.failure), c.message);
        EXPECT_EQ(progress.currentFile(), kFaulted);
        EXPECT_FALSE(fileExists(game / kFaulted));
        // The others: finished (and recorded), or stopped with what arrived kept.
        const DigestCache cache = savedCache();
        std::map<std::string, uint64_t> kept;
        int partials = 0;
        for (const FileEntry& e : manifest.files) {
            if (e.path == kFaulted) continue;
            EXPECT_LE(requestsOf(log, e.path).size(), 1u) << e.path;
            if (cache.entries.count(e.path) == 1) {
                EXPECT_TRUE(readFile(game / e.path) == contentOf(e.path)) << e.path;
                continue;
            }
            const std::string part = readFile(partOf(game / e.path));
            EXPECT_TRUE(part == contentOf(e.path).substr(0, part.size())) << e.path;
            kept[e.path] = part.size();
            if (!part.empty()) ++partials;
        }
        EXPECT_GE(partials, c.minPartials);

        // The retry: files in place are not asked for again, partial files
        // are resumed where they end.
        const size_t retryFrom = server.requestCount();
        const Outcome retried = runAll();
        EXPECT_EQ(retried.ending, Ending::Done) << describeFailure(retried.failure);
        const std::vector<ServedRequest> again = logSince(retryFrom);
        for (const FileEntry& e : manifest.files) {
            EXPECT_TRUE(readFile(game / e.path) == contentOf(e.path)) << e.path;
            const std::vector<ServedRequest> seen = requestsOf(again, e.path);
            if (cache.entries.count(e.path) == 1) {
                EXPECT_TRUE(seen.empty()) << e.path << " was fetched again after it was in place";
                continue;
            }
            ASSERT_EQ(seen.size(), 1u) << e.path;
            const uint64_t have = kept.count(e.path) ? kept[e.path] : 0;
            EXPECT_EQ(seen[0].rangeStart, have > 0 ? std::optional<uint64_t>(have) : std::nullopt) << e.path;
            EXPECT_EQ(seen[0].bodyBytes, e.size - have) << e.path;
        }
    }
}

// While a 429's wait runs, transfers already going finish and no request of
// any file starts; then the run goes on.
TEST_F(SideBySide, RateLimitHoldsBackNewRequestsOnly) {
    server.queue(downloadPath(kFaulted), Answer::withStatus(429).whenOpen(6));
    // Another file's retry that asks for no wait falls inside the hold.
    server.queue(downloadPath("f05.bin"), Answer().corrupt(kOtherSize - 1));
    const Outcome result = runAll();
    ASSERT_EQ(result.ending, Ending::Done) << describeFailure(result.failure);
    EXPECT_EQ(recordedWaits().size(), 1u);
    EXPECT_EQ(recordedWaits().begin()->second, 8000);

    const std::vector<ServedRequest> log = server.settledRequests();
    const std::vector<ServedRequest> limited = requestsOf(log, kFaulted);
    ASSERT_EQ(limited.size(), 2u);
    ASSERT_EQ(limited[0].status, 429);
    const auto answered = limited[0].ended;
    // Requests the launcher sent before it read the 429 may still arrive
    // shortly after; none starts later than that until the wait is over.
    const auto settled = answered + 300ms;
    const auto holdEnd = answered + kHold;
    int endedDuringHold = 0;
    for (const ServedRequest& r : log) {
        EXPECT_FALSE(r.started > settled && r.started < holdEnd)
            << r.path << " started "
            << std::chrono::duration_cast<std::chrono::milliseconds>(r.started - answered).count()
            << " ms after the 429";
        if (r.path != limited[0].path && r.status == 200 && r.ended > answered && r.ended < holdEnd) ++endedDuringHold;
    }
    EXPECT_GE(endedDuringHold, 3);
    EXPECT_GE(limited[1].started, holdEnd);
    EXPECT_EQ(requestsOf(log, "f05.bin").size(), 2u);
    for (const FileEntry& e : manifest.files) {
        EXPECT_TRUE(readFile(game / e.path) == contentOf(e.path)) << e.path;
        if (e.path != kFaulted && e.path != "f05.bin") {
            EXPECT_EQ(requestsOf(log, e.path).size(), 1u) << e.path;
        }
    }
}

// Eight requests open at once at the start, never more than the sixteen
// connections HTTP/1.1 allows.
TEST_F(SideBySide, EightInFlightAndNeverMore) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i) files.emplace_back("many/" + std::to_string(i), randomBytes(300000, 200 + i));
    manifest = makeGame(files);
    const Outcome result = runAll();
    ASSERT_EQ(result.ending, Ending::Done) << describeFailure(result.failure);
    EXPECT_GE(server.mostOpen(), FlightLimits{}.start);
    EXPECT_LE(server.mostOpen(), FlightLimits{}.connections);
    EXPECT_EQ(server.open(), 0);
    EXPECT_LE(server.connections(), FlightLimits{}.connections);
    EXPECT_EQ(server.requestCount(), files.size());
    for (const auto& [rel, content] : files) EXPECT_TRUE(readFile(game / rel) == content) << rel;
}

}  // namespace

}  // namespace ondrel
