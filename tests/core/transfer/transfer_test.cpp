// One file into the game folder: resume, the failure rules in their order,
// back-off, digest check and the final texts, against a real HTTP server on
// 127.0.0.1 that misbehaves on request.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/transfer/transfer_set.h"
#include "tests/core/transfer/transfer_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/planted_fifo.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TransferTest : public TransferFixture {};

// While alive, files this process writes cannot grow past `bytes` (writes
// past it fail with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_signal_ = SIG_DFL;
};

TEST_F(TransferTest, FetchesAFileWhole) {
    const std::string content = randomBytes(300000, 1);
    const FileEntry entry = serve("data/level1.pak", content);
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile(game / "data/level1.pak"), content);
    EXPECT_FALSE(fileExists(partOf(game / "data/level1.pak")));
    EXPECT_EQ(progress.bytesDone(), content.size());

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/api/download/data/level1.pak");
    EXPECT_EQ(log[0].header("User-Agent"), "OndrelLauncher/1.0");
    EXPECT_FALSE(log[0].rangeStart.has_value());
}

TEST_F(TransferTest, ResumesAfterACutSendingOnlyTheMissingBytes) {
    const std::string content = randomBytes(500000, 2);
    const FileEntry entry = serve("a.bin", content);
    server.queue("/api/download/a.bin", Answer().cut(123457));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "a.bin"), content);
    EXPECT_EQ(sha256File(game / "a.bin", StopToken(stopFlag)), entry.sha256);
    // Exactly the file went over the wire: the cut part plus the rest.
    EXPECT_EQ(server.bytesSent("/api/download/a.bin"), content.size());
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rangeStart, 123457u);
    EXPECT_EQ(log[1].status, 206);
    // A broken connection waits the first back-off step.
    EXPECT_EQ(recordedWaits(), (std::map<size_t, int64_t>{{1, 800}}));
    EXPECT_EQ(progress.bytesDone(), content.size());
}

TEST_F(TransferTest, ResumesAPartialFileLeftByAnEarlierCall) {
    const std::string content = randomBytes(400000, 3);
    const FileEntry entry = serve("b.bin", content);
    writeFile(partOf(game / "b.bin"), content.substr(0, 250000));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "b.bin"), content);
    EXPECT_EQ(server.bytesSent("/api/download/b.bin"), 150000u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rangeStart, 250000u);
}

// The digest covers the bytes already in the partial file, not only the
// received ones: a partial file with a wrong byte fails the check, is thrown
// away and the file is fetched again from the start.
TEST_F(TransferTest, WrongBytesInAResumedPartialFileAreCaught) {
    const std::string content = randomBytes(400000, 4);
    const FileEntry entry = serve("c.bin", content);
    std::string damaged = content.substr(0, 200000);
    damaged[1000] ^= 1;
    writeFile(partOf(game / "c.bin"), damaged);
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "c.bin"), content);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rangeStart, 200000u);
    EXPECT_FALSE(log[1].rangeStart.has_value());
    EXPECT_TRUE(recordedWaits().empty());  // a mismatch retries at once
}

TEST_F(TransferTest, CompletePartialFileIsMovedIntoPlaceWithoutARequest) {
    const std::string content = randomBytes(70000, 5);
    const FileEntry entry = serve("d.bin", content);
    writeFile(partOf(game / "d.bin"), content);
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "d.bin"), content);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(progress.bytesDone(), content.size());
}

TEST_F(TransferTest, PartialFileLargerThanTheEntryStartsOver) {
    const std::string content = randomBytes(50000, 6);
    const FileEntry entry = serve("e.bin", content);
    writeFile(partOf(game / "e.bin"), randomBytes(60000, 7));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "e.bin"), content);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].rangeStart.has_value());
}

// A ranged request answered with the whole file (200) or with 416: the
// partial file goes and the next attempt starts at 0 without waiting.
TEST_F(TransferTest, RangeNotHonouredRestartsAtOnce) {
    for (const Answer& fault : {Answer().ignoringRanges(), Answer::withStatus(416)}) {
        SCOPED_TRACE(fault.content.status);
        std::error_code ec;
        std::filesystem::remove_all(game, ec);
        const std::string rel = "r" + std::to_string(fault.content.status) + ".bin";
        const std::string content = randomBytes(90000, 8);
        const FileEntry entry = serve(rel, content);
        writeFile(partOf(game / rel), content.substr(0, 30000));
        progress.startDownload(0);
        server.queue(downloadPath(rel), fault);
        std::string error;
        EXPECT_EQ(fetch(entry, error), Ending::Done);
        EXPECT_EQ(readFile(game / rel), content);
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 2u);
        const auto log = server.requests();
        EXPECT_EQ(log[log.size() - 2].rangeStart, 30000u);
        EXPECT_FALSE(log.back().rangeStart.has_value());
        EXPECT_TRUE(recordedWaits().empty());
        EXPECT_EQ(progress.bytesDone(), content.size());
    }
}

TEST_F(TransferTest, NotFoundFailsAfterOneRequestAndKeepsThePartialFile) {
    const FileEntry entry = serve("gone.bin", randomBytes(1000, 9));
    writeFile(partOf(game / "gone.bin"), randomBytes(100, 9));
    server.queue("/api/download/gone.bin", Answer::withStatus(404));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Failed);
    EXPECT_EQ(error, "Файл не найден на сервере: gone.bin");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(recordedWaits().empty());
    EXPECT_EQ(readFile(partOf(game / "gone.bin")), randomBytes(100, 9));
    EXPECT_FALSE(fileExists(game / "gone.bin"));
    EXPECT_EQ(progress.bytesDone(), 100u);  // the partial file's bytes stay counted
}

// An answer that is neither the file (200, 206) nor one of the statuses with
// their own rules is final: no retry, nothing written, the partial file kept.
TEST_F(TransferTest, UnexpectedAnswerFailsWithItsCode) {
    for (const int status : {301, 302, 307, 203}) {
        SCOPED_TRACE(status);
        const std::string rel = "moved" + std::to_string(status) + ".bin";
        const std::string content = randomBytes(5000, 27);
        const FileEntry entry = serve(rel, content);
        writeFile(partOf(game / rel), content.substr(0, 1000));
        server.queue(downloadPath(rel), Answer::withStatus(status));
        std::string error;
        EXPECT_EQ(fetch(entry, error), Ending::Failed);
        EXPECT_EQ(error, "Сервер вернул неожиданный ответ (код " + std::to_string(status) + ")");
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 1u);
        EXPECT_EQ(readFile(partOf(game / rel)), content.substr(0, 1000));
        EXPECT_FALSE(fileExists(game / rel));
        EXPECT_TRUE(recordedWaits().empty());
    }
}

// Status 500 on every attempt: six requests with the real back-off schedule
// after each of them, and the last status in the final text.
TEST_F(TransferTest, ServerErrorsBackOffOnTheRealScheduleThenFail) {
    const FileEntry entry = serve("busy.bin", randomBytes(1000, 10));
    for (int i = 0; i < 6; ++i) server.queue("/api/download/busy.bin", Answer::withStatus(500));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Failed);
    EXPECT_EQ(error, "Сервер ответил кодом 500 (busy.bin)");
    EXPECT_EQ(server.requestCount(), 6u);
    EXPECT_EQ(recordedWaits(), (std::map<size_t, int64_t>{{1, 800}, {2, 1600}, {3, 3200}, {4, 6400}, {5, 10000}}));
}

TEST_F(TransferTest, RateLimitedWaitsEightSeconds) {
    const std::string content = randomBytes(5000, 11);
    const FileEntry entry = serve("slow.bin", content);
    for (int i = 0; i < 3; ++i) server.queue("/api/download/slow.bin", Answer::withStatus(429));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "slow.bin"), content);
    EXPECT_EQ(recordedWaits(), (std::map<size_t, int64_t>{{1, 8000}, {2, 8000}, {3, 8000}}));
}

// A busy server's Retry-After, in seconds or as an HTTP date, is a floor
// for the wait after a 429 or 503, never a way to shorten the product's
// own, and bounded at five minutes; other statuses keep their back-off.
TEST_F(TransferTest, RetryAfterIsAFloorForTheWaitAfterA429Or503) {
    const auto httpDate = [](std::chrono::seconds ahead) {
        const std::time_t when = std::time(nullptr) + ahead.count();
        std::tm parts{};
        char text[64] = "";
        ::gmtime_r(&when, &parts);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return std::string(text);
    };
    struct Case {
        int status;
        std::string retryAfter;  // empty: no header
        int64_t least, most;     // the wait asked for, in milliseconds
    };
    const Case cases[] = {
        {429, "", 8000, 8000},           {429, "20", 20000, 20000},
        {429, "3", 8000, 8000},          {429, httpDate(40s), 37000, 41000},
        {429, "86400", 300000, 300000},  {503, "15", 15000, 15000},
        {503, httpDate(-60s), 800, 800}, {503, "", 800, 800},
        {500, "30", 800, 800},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " Retry-After: " + c.retryAfter);
        const std::string rel = "busy" + std::to_string(n++) + ".bin";
        const std::string content = randomBytes(3000, 60 + n);
        const FileEntry entry = serve(rel, content);
        Answer busy = Answer::withStatus(c.status);
        if (!c.retryAfter.empty()) busy = busy.header("Retry-After", c.retryAfter);
        server.queue(downloadPath(rel), busy);
        {
            std::lock_guard<std::mutex> lock(waitsMutex);
            waits.clear();
        }
        std::string error;
        EXPECT_EQ(fetch(entry, error), Ending::Done) << error;
        EXPECT_EQ(readFile(game / rel), content);
        const std::map<size_t, int64_t> asked = recordedWaits();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_GE(asked.begin()->second, c.least);
        EXPECT_LE(asked.begin()->second, c.most);
    }
}

TEST_F(TransferTest, LostConnectionTextNamesTheLibraryError) {
    const std::string url = closedPortUrl();
    const FileEntry entry{"x y.bin", 10, sha256Hex(randomBytes(10, 13))};
    std::string error;
    EXPECT_EQ(fetch(entry, error, url), Ending::Failed);
    EXPECT_EQ(error, "Обрыв связи: Couldn't connect to server (x y.bin)");
    // All five waits between the six attempts were taken with 0 requests seen;
    // none follows the last attempt.
    EXPECT_EQ(recordedWaits().size(), 1u);
    EXPECT_EQ(recordedWaits().at(0), 800 + 1600 + 3200 + 6400 + 10000);
}

TEST_F(TransferTest, StalledTransferIsAbortedByTheLowSpeedLimitAndResumed) {
    const std::string content = randomBytes(200000, 14);
    const FileEntry entry = serve("stall.bin", content);
    // Few bytes before the stall: libcurl measures the speed over a few
    // seconds, and a fast start would hide the stall from it that long.
    server.queue("/api/download/stall.bin", Answer().stall(8000ms, 500));
    std::string error;
    const auto start = Clock::now();
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_LT(Clock::now() - start, 5s);  // the 1 s limit of the test, not the 8 s stall
    EXPECT_EQ(readFile(game / "stall.bin"), content);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rangeStart, 500u);
}

TEST_F(TransferTest, OneDigestMismatchIsRetriedTheSecondFails) {
    const std::string content = randomBytes(100000, 15);
    const FileEntry once = serve("once.bin", content);
    server.queue("/api/download/once.bin", Answer().corrupt(4321));
    std::string error;
    EXPECT_EQ(fetch(once, error), Ending::Done);
    EXPECT_EQ(readFile(game / "once.bin"), content);
    EXPECT_EQ(server.requestCount("/api/download/once.bin"), 2u);

    const FileEntry twice = serve("twice.bin", content);
    server.queue("/api/download/twice.bin", Answer().corrupt(0));
    server.queue("/api/download/twice.bin", Answer().corrupt(99999));
    EXPECT_EQ(fetch(twice, error), Ending::Failed);
    EXPECT_EQ(error, "Файл повреждён при передаче: twice.bin");
    EXPECT_EQ(server.requestCount("/api/download/twice.bin"), 2u);
    EXPECT_FALSE(fileExists(game / "twice.bin"));
    EXPECT_FALSE(fileExists(partOf(game / "twice.bin")));
    EXPECT_TRUE(recordedWaits().empty());
    EXPECT_EQ(progress.bytesDone(), content.size());  // only the good file stays counted
}

// The listed size is a hard limit. More bytes than listed (under their own
// digest), a body without end, or fewer bytes under their own digest: each
// attempt is a corrupt transfer, nothing past the size reaches the disk, and
// neither the file nor its partial file is left behind.
// A release served by content: wrong bytes or a 404 at the file's content
// address (a poisoned or negatively caching edge) send the file once to its
// path address, checked against the same digest; when that fails too, the
// error stands. Each address is asked once.
TEST_F(TransferTest, ContentAddressFailureFallsBackToThePathAddressOnce) {
    struct Case {
        const char* name;
        bool objectNotFound;  // else wrong bytes there
        bool pathGood;
        const char* error;  // empty: the file arrives
    };
    const Case cases[] = {
        {"wrong bytes by content", false, true, ""},
        {"404 by content", true, true, ""},
        {"wrong bytes by content and by path", false, false, "Файл повреждён при передаче: "},
        {"404 by content and by path", true, false, "Файл не найден на сервере: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = "edge" + std::to_string(n++) + ".bin";
        const std::string content = randomBytes(20000, 80 + n);
        const FileEntry entry = serve(rel, content);
        std::string wrong = content;
        wrong[100] ^= 0x20;
        const std::string object = std::string(kObjectsPrefix) + entry.sha256;
        server.answer(object, c.objectNotFound ? Answer::withStatus(404) : Answer::text(wrong));
        if (!c.pathGood)
            server.queue(downloadPath(rel), c.objectNotFound ? Answer::withStatus(404) : Answer::text(wrong));
        TransferContext context{progress, StopToken(stopFlag), hooks, nullptr};
        const ReleaseAddresses addresses{.serverUrl = server.url(), .signedRelease = true, .byContent = true};
        const Outcome outcome = transferOne(addresses, game, entry, context);
        if (std::string(c.error).empty()) {
            EXPECT_EQ(outcome.ending, Ending::Done) << describeFailure(outcome.failure);
            EXPECT_TRUE(readFile(game / rel) == content);
        } else {
            EXPECT_EQ(outcome.ending, Ending::Failed);
            EXPECT_EQ(describeFailure(outcome.failure), c.error + rel);
            EXPECT_FALSE(fileExists(game / rel));
        }
        EXPECT_EQ(server.requestCount(object), 1u);
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 1u);
    }
}

TEST_F(TransferTest, OnlyTheListedSizeIsEverAccepted) {
    struct Case {
        const char* name;
        size_t served;
        uint64_t listed;
        Answer fault;
    };
    const Case cases[] = {
        {"longer", 300000, 1000, Answer()},
        {"endless", 1000, 1000, Answer().trailingBytes(int64_t{64} << 20)},
        {"shorter", 500, 1000, Answer()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string(c.name) + ".bin";
        FileEntry entry = serve(rel, randomBytes(c.served, 26));
        entry.size = c.listed;
        for (int i = 0; i < 2; ++i) server.queue(downloadPath(rel), c.fault);
        progress.startDownload(0);
        std::string error;
        EXPECT_EQ(fetch(entry, error), Ending::Failed);
        EXPECT_EQ(error, "Файл повреждён при передаче: " + rel);
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 2u);
        EXPECT_FALSE(fileExists(game / rel));
        EXPECT_FALSE(fileExists(partOf(game / rel)));
        EXPECT_EQ(progress.read().bytesDone, 0u);
        // The transfer ended at the limit, not where the server stopped:
        // only what the socket buffers held went over the wire besides.
        EXPECT_LT(server.bytesSent(downloadPath(rel)), uint64_t{16} << 20);
    }
}

// Cut, resumed, corrupted in the resumed part, fetched again: the file in
// place is the manifest's, and a fresh digest of it agrees.
TEST_F(TransferTest, DigestAfterResumeAndCorruptionEqualsAFreshOne) {
    const std::string content = randomBytes(600000, 16);
    const FileEntry entry = serve("mix.bin", content);
    server.queue("/api/download/mix.bin", Answer().cut(200000));
    server.queue("/api/download/mix.bin", Answer().corrupt(500000));
    server.queue("/api/download/mix.bin", Answer().cut(100));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "mix.bin"), content);
    EXPECT_EQ(sha256File(game / "mix.bin", StopToken(stopFlag)), entry.sha256);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(TransferTest, SixRangeFailuresEndWithTheGenericText) {
    const FileEntry entry = serve("never.bin", randomBytes(100, 17));
    for (int i = 0; i < 6; ++i) server.queue("/api/download/never.bin", Answer::withStatus(416));
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Failed);
    EXPECT_EQ(error, "Не удалось скачать: never.bin");
    EXPECT_EQ(server.requestCount(), 6u);
}

// A link that drops every answer halfway: each attempt brings the partial
// file further, so the count of attempts in a row starts anew and the file
// gets there after far more than six drops. Drops that bring nothing still
// end it at the sixth failed attempt in a row, the last one that brought
// bytes counted as the first.
TEST_F(TransferTest, DropsThatBroughtBytesDoNotUseUpTheAttempts) {
    struct Link {
        const char* name;
        int halfwayDrops;  // answers cut after half of what they carry
        int emptyDrops;    // then answers cut before their first byte
        Ending ending;
    };
    const std::vector<Link> links = {
        {"twelve halfway drops", 12, 0, Ending::Done},
        {"halfway drops, then five empty ones", 4, 5, Ending::Failed},
        {"halfway drops, then four empty ones", 4, 4, Ending::Done},
    };
    constexpr uint64_t kSize = 1000000;
    const std::string content = randomBytes(kSize, 40);
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        std::filesystem::remove_all(game);
        const FileEntry entry = serve(std::string("drops/") + link.name, content);
        const std::string path = "/api/download/" + entry.path;
        uint64_t left = kSize;
        for (int i = 0; i < link.halfwayDrops; ++i, left -= left / 2) server.queue(path, Answer().cut(left / 2));
        for (int i = 0; i < link.emptyDrops; ++i) server.queue(path, Answer().cut(0));
        const size_t before = server.requestCount(path);
        std::string error;
        EXPECT_EQ(fetch(entry, error), link.ending) << error;
        const size_t asked = server.requestCount(path) - before;
        if (link.ending == Ending::Done) {
            EXPECT_EQ(sha256Hex(readFile(game / entry.path)), entry.sha256);
            EXPECT_EQ(asked, static_cast<size_t>(link.halfwayDrops + link.emptyDrops + 1));
        } else {
            EXPECT_EQ(error.rfind("Обрыв связи", 0), 0u) << error;
            EXPECT_EQ(asked, static_cast<size_t>(link.halfwayDrops + link.emptyDrops));
        }
    }
}

// Disk full: the file size limit of the process (RLIMIT_FSIZE, with its
// signal ignored) stops writes at 100,000 bytes. Both buffer paths (inline
// for small files, the writer thread for large ones) fail at once.
TEST_F(TransferTest, WriteErrorFailsAtOnce) {
    for (const size_t size : {size_t{300000}, size_t{9} << 20}) {
        SCOPED_TRACE(size);
        const std::string rel = "full" + std::to_string(size) + ".bin";
        const FileEntry entry = serve(rel, randomBytes(size, 18));
        std::string error;
        Ending result;
        {
            const FileSizeLimit full(100000);
            result = fetch(entry, error);
        }
        EXPECT_EQ(result, Ending::Failed);
        EXPECT_EQ(error, "Ошибка записи на диск (возможно, нет места)");
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 1u);
        EXPECT_TRUE(recordedWaits().empty());
    }
}

// Entries planted where the partial file goes: a link is not followed (its
// target stays as it was) and a FIFO does not block; either is replaced by
// a fresh partial file and the transfer completes.
TEST_F(TransferTest, PlantedPartialFileIsReplacedNotFollowed) {
    const TempDir outside;
    const std::filesystem::path target = outside.path() / "victim.txt";
    writeFile(target, "not the launcher's");
    struct Case {
        const char* rel;
        std::function<bool(const std::filesystem::path&)> plant;
    };
    const Case cases[] = {
        {"link.bin",
         [&](const std::filesystem::path& p) {
             std::filesystem::create_directories(p.parent_path());
             std::error_code ec;
             std::filesystem::create_symlink(target, p, ec);
             return !ec;
         }},
        {"fifo.bin", plantFifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string content = randomBytes(200000, 28);
        const FileEntry entry = serve(c.rel, content);
        const std::filesystem::path part = partOf(game / c.rel);
        ASSERT_TRUE(c.plant(part));
        std::string error;
        Ending result = Ending::Failed;
        EXPECT_TRUE(endsWithin(5s, part, [&] { result = fetch(entry, error); }));
        EXPECT_EQ(result, Ending::Done) << error;
        EXPECT_EQ(readFile(game / c.rel), content);
        EXPECT_EQ(readFile(target), "not the launcher's");
        EXPECT_FALSE(std::filesystem::is_symlink(game / c.rel));
    }
}

TEST_F(TransferTest, UnwritablePartialFileFails) {
    const FileEntry entry = serve("blocked/inner.bin", randomBytes(100, 19));
    writeFile(game / "blocked", "a file where a folder should be");
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Failed);
    EXPECT_EQ(error, "Не удалось записать файл: blocked/inner.bin");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransferTest, DestinationThatCannotBeReplacedFails) {
    const FileEntry entry = serve("taken.bin", randomBytes(100, 20));
    writeFile(game / "taken.bin" / "keep.txt", "a folder in the way");
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Failed);
    EXPECT_EQ(error, "Не удалось сохранить файл: taken.bin");
    EXPECT_EQ(readFile(game / "taken.bin" / "keep.txt"), "a folder in the way");
}

TEST_F(TransferTest, ExistingDestinationIsReplaced) {
    const std::string content = randomBytes(3000, 21);
    const FileEntry entry = serve("old.bin", content);
    writeFile(game / "old.bin", "previous version");
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_EQ(readFile(game / "old.bin"), content);
}

TEST_F(TransferTest, EmptyFileIsCreatedWithoutARequest) {
    const FileEntry entry{"empty/none.txt", 0, sha256Hex("")};
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    EXPECT_TRUE(fileExists(game / "empty/none.txt"));
    EXPECT_EQ(std::filesystem::file_size(game / "empty/none.txt"), 0u);
    EXPECT_FALSE(fileExists(partOf(game / "empty/none.txt")));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransferTest, PathsArePercentEncodedInUpperCase) {
    const std::string rel = "Папка с пробелом/файл #1+%;ё.bin";
    const std::string content = randomBytes(2000, 22);
    const FileEntry entry = serve(rel, content);
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Done) << error;
    EXPECT_EQ(readFile(game / rel), content);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(
        log[0].target,
        "/api/download/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0%20%D1%81%20%D0%BF%D1%80%D0%BE%D0%B1%D0%B5%D0%BB%D0%BE%D0%BC/"
        "%D1%84%D0%B0%D0%B9%D0%BB%20%231%2B%25%3B%D1%91.bin");
    EXPECT_EQ(encodeDownloadPath("AZaz09-._~/"), "AZaz09-._~/");
    EXPECT_EQ(encodeDownloadPath(std::string("\x01\x7f\xff?", 4)), "%01%7F%FF%3F");
}

TEST_F(TransferTest, StopBeforeTheCallMakesNoRequest) {
    const FileEntry entry = serve("s.bin", randomBytes(100, 23));
    stopFlag = true;
    std::string error;
    EXPECT_EQ(fetch(entry, error), Ending::Stopped);
    EXPECT_EQ(error, "");
    EXPECT_EQ(server.requestCount(), 0u);
}

// Real sleeps: a pause takes effect within about 100 ms whether data flows,
// the server stalls or a back-off wait is running; the partial file stays.
TEST_F(TransferTest, PauseTakesEffectPromptly) {
    useRealSleep();
    struct Case {
        const char* name;
        Answer fault;
        uint64_t rate;
    };
    const Case cases[] = {
        {"flowing", Answer(), 400000},
        {"stalled", Answer().stall(20000ms, 100000), 0},
        {"backoff", Answer().cut(100000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string(c.name) + ".bin";
        const std::string content = randomBytes(3000000, 24);
        const FileEntry entry = serve(rel, content);
        server.setRateLimit(c.rate);
        server.queue(downloadPath(rel), c.fault);
        stopFlag = false;
        progress.startDownload(0);

        std::atomic<int64_t> stopAt{0};
        std::thread pauser([&] {
            // Wait for 100 kB to arrive (and, for the back-off case, for the
            // connection to be cut), then give it a moment more.
            waitFor([&] { return progress.bytesDone() >= 100000; });
            std::this_thread::sleep_for(300ms);
            stopAt = Clock::now().time_since_epoch().count();
            stopFlag = true;
        });
        std::string error;
        const Ending result = fetch(entry, error);
        const auto returned = Clock::now().time_since_epoch().count();
        pauser.join();
        server.setRateLimit(0);
        EXPECT_EQ(result, Ending::Stopped);
        EXPECT_LT(std::chrono::nanoseconds(returned - stopAt.load()), 250ms);
        EXPECT_EQ(server.requestCount(downloadPath(rel)), 1u);
        ASSERT_TRUE(fileExists(partOf(game / rel)));
        const uint64_t kept = std::filesystem::file_size(partOf(game / rel));
        EXPECT_GE(kept, 100000u);
        EXPECT_EQ(readFile(partOf(game / rel)), content.substr(0, kept));
        EXPECT_EQ(progress.bytesDone(), kept);
    }
}

// The real clock over one short sequence: two 500s wait 0.8 s and 1.6 s.
TEST_F(TransferTest, RealBackOffTakesItsTime) {
    useRealSleep();
    const std::string content = randomBytes(1000, 25);
    const FileEntry entry = serve("real.bin", content);
    server.queue("/api/download/real.bin", Answer::withStatus(500));
    server.queue("/api/download/real.bin", Answer::withStatus(500));
    std::string error;
    const auto start = Clock::now();
    EXPECT_EQ(fetch(entry, error), Ending::Done);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 2400ms);
    EXPECT_LT(took, 3400ms);
}

// The speed: first sample taken as it is, later ones smoothed, none before
// 0.4 s, and a drop in bytes done restarts the sampling.
TEST(SpeedMeter, SamplesSmoothsAndRestarts) {
    const int64_t second = 1000000000;
    SpeedMeter meter;
    meter.restart(0, 0);
    EXPECT_NEAR(meter.sample(1000, 2 * second), 500.0, 1.0);
    EXPECT_EQ(meter.lastBytes(), 1000u);

    EXPECT_NEAR(meter.sample(5000, 2 * second + 1000), 500.0, 1.0);  // too soon: nothing changes
    EXPECT_EQ(meter.lastBytes(), 1000u);

    EXPECT_NEAR(meter.sample(5000, 4 * second), 0.4 * 2000.0 + 0.6 * 500.0, 2.0);

    // A partial file was thrown away.
    const double before = meter.sample(5000, 4 * second);
    EXPECT_EQ(meter.sample(200, 5 * second), before);
    EXPECT_EQ(meter.lastBytes(), 200u);
    EXPECT_NEAR(meter.sample(1200, 6 * second), 0.4 * 1000.0 + 0.6 * before, 2.0);

    // Bytes found on disk stay out of the speed.
    meter.restart(0, 0);
    meter.exclude(1000000);
    EXPECT_NEAR(meter.sample(1000500, second), 500.0, 1.0);
}

}  // namespace

}  // namespace ondrel
