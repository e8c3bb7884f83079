/*
 * Checks the SHA-256 code at three levels: the block functions, the incremental Sha256 context and
 * sha256File. Digests are compared with fixed known answers or with OpenSSL's result for the same
 * bytes. Which block function runs is a process-wide switch, so the parameterized fixture sets it
 * before each test and resets it afterwards. The file tests also follow the progress counter and
 * the stop flag, and check that failures give empty text and leave no descriptor open.
 */
#include "storage/sha256.h"
#include "storage/sha256_blocks.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/planted_fifo.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t MiB = 1048576;
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// OpenSSL's one-call digest serves as the independent reference, brought into the same hex form
// that finishHex() returns.
std::string oracle(const std::string& data) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return toHex(digest, sizeof digest);
}

// Hands over the whole message in a single update, so long inputs reach the block function without
// being cut up by the caller.
std::string hashOnce(const std::string& data) {
    Sha256 context;
    context.update(data.data(), data.size());
    return context.finishHex();
}

// Every digest test runs on both compression functions.
enum class Path { Portable, ShaNi };

class Sha256Test : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // Passing false merely allows the fast function; it does not force it. The reported name
        // is therefore checked next, and the test is skipped where the processor cannot run it,
        // instead of testing the portable path twice.
        sha256ForcePortable(GetParam() == Path::Portable);
        if (GetParam() == Path::ShaNi && std::string(sha256Implementation()) != "sha-ni") {
            GTEST_SKIP() << "this processor has no usable SHA extensions";
        }
    }
    // GoogleTest calls this after a skipped or failed test too, so a forced portable path does not
    // leak into later tests.
    void TearDown() override { sha256ForcePortable(false); }
};

INSTANTIATE_TEST_SUITE_P(BothPaths, Sha256Test, ::testing::Values(Path::Portable, Path::ShaNi),
                         [](const auto& param) { return param.param == Path::Portable ? "Portable" : "ShaNi"; });

TEST_P(Sha256Test, StandardVectors) {
    EXPECT_EQ(hashOnce(""), kEmptyDigest);
    EXPECT_EQ(hashOnce("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashOnce("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hashOnce("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
                       "qrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    Sha256 million;
    const std::string thousand(1000, 'a');
    // 1000 is 15 blocks of 64 bytes plus 40, so the pieces do not line up with the blocks and the
    // leftover carried between updates keeps changing.
    for (int i = 0; i < 1000; ++i) million.update(thousand.data(), thousand.size());
    EXPECT_EQ(million.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length up to three blocks: the padding edges at 55/56 (length field
// fits or not), 63/64/65 and the same one block later.
TEST_P(Sha256Test, PaddingEdgesMatchOracle) {
    // At 55 bytes, the marker byte and the 8-byte length fill one block exactly (55 + 1 + 8 = 64);
    // at 56 they need a second one. 200 goes 8 bytes past three blocks.
    const std::string data = randomBytes(200, 1);
    for (size_t length = 0; length <= 200; ++length) {
        const std::string message = data.substr(0, length);
        EXPECT_EQ(hashOnce(message), oracle(message)) << length;
    }
}

// Random contents fed in random pieces: block buffering across updates.
TEST_P(Sha256Test, RandomContentsInRandomPiecesMatchOracle) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const std::string data = randomBytes(rng() % 300000, static_cast<uint32_t>(round));
        Sha256 context;
        size_t offset = 0;
        while (offset < data.size()) {
            // About one piece in four may be large, up to 69999 bytes; the others stay below 130,
            // around two blocks. A piece can also be 0 bytes long, so empty updates in the middle
            // of a message are covered.
            const size_t piece = rng() % 4 == 0 ? rng() % 70000 : rng() % 130;
            const size_t take = std::min(piece, data.size() - offset);
            context.update(data.data() + offset, take);
            offset += take;
        }
        EXPECT_EQ(context.finishHex(), oracle(data)) << data.size();
    }
}

// Sizes around the 1 MiB read chunk; the counter gets every byte.
TEST_P(Sha256Test, FilesAroundChunkBoundaries) {
    TempDir dir;
    const std::string data = randomBytes(3 * MiB + 1, 3);
    // MiB + 1 leaves a single byte for a second chunk, and 2 * MiB + 63 ends one byte short of a
    // full block.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{64}, MiB - 1, MiB, MiB + 1, 2 * MiB + 63, 3 * MiB + 1}) {
        const std::string contents = data.substr(0, size);
        writeFile(dir / "f", contents);
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> progress{0};
        EXPECT_EQ(sha256File(dir / "f", StopToken(stop), &progress), oracle(contents)) << size;
        EXPECT_EQ(progress.load(), size);
        // The counter is optional; leaving it out must not change the digest.
        EXPECT_EQ(sha256File(dir / "f", StopToken(stop)), oracle(contents)) << size;
    }
}

TEST(Sha256, BothPathsAgree) {
    const std::string data = randomBytes(MiB + 13, 5);
    sha256ForcePortable(true);
    const std::string portable = hashOnce(data);
    EXPECT_STREQ(sha256Implementation(), "portable");
    // Lifts the forced choice before the second hash, which also leaves the switch in its normal
    // state for later tests.
    sha256ForcePortable(false);
    EXPECT_EQ(hashOnce(data), portable);
    EXPECT_EQ(portable, oracle(data));
}

TEST(Sha256, SelfCheckDecidesWhichFunctionMayBeUsed) {
    EXPECT_TRUE(sha256SelfCheck(sha256BlocksPortable));
    // The function pointer is null where the fast version is not available, so the check is made
    // only when there is something to call.
    if (const Sha256Blocks fast = sha256BlocksShaNi()) {
        EXPECT_TRUE(sha256SelfCheck(fast));
    }
    // Right for one block at a time, wrong when handed several at once: only
    // the long known answer catches it.
    const Sha256Blocks firstBlockOnly = [](uint32_t state[8], const uint8_t* blocks, size_t count) {
        sha256BlocksPortable(state, blocks, count > 0 ? 1 : 0);
    };
    EXPECT_FALSE(sha256SelfCheck(firstBlockOnly));
    const Sha256Blocks slipsABit = [](uint32_t state[8], const uint8_t* blocks, size_t count) {
        sha256BlocksPortable(state, blocks, count);
        // Flips the lowest bit of the last state word after correct work, the smallest error a
        // digest can have.
        state[7] ^= 1;
    };
    EXPECT_FALSE(sha256SelfCheck(slipsABit));
}

TEST(Sha256File, ResultIsLowercaseHexOrEmpty) {
    TempDir dir;
    writeFile(dir / "f", "hello");
    std::atomic<bool> stop{false};
    const std::string digest = sha256File(dir / "f", StopToken(stop));
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(sha256File(dir / "empty", StopToken(stop)), "");  // missing
}

TEST(Sha256File, EmptyFileGivesTheEmptyDigestAndCountsNothing) {
    TempDir dir;
    writeFile(dir / "f", "");
    std::atomic<bool> stop{false};
    // Starts at 5 rather than 0 to show that the counter is added to and not reset: an empty file
    // must leave it as it was.
    std::atomic<uint64_t> progress{5};
    EXPECT_EQ(sha256File(dir / "f", StopToken(stop), &progress), kEmptyDigest);
    EXPECT_EQ(progress.load(), 5u);
}

TEST(Sha256File, FailuresGiveEmptyTextAndLeaveTheCounter) {
    TempDir dir;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> progress{0};
    EXPECT_EQ(sha256File(dir / "missing", StopToken(stop), &progress), "");
    // A folder opens but cannot be read: no digest, least of all the empty
    // file's, which a manifest entry of size 0 would match.
    EXPECT_EQ(sha256File(dir.path(), StopToken(stop), &progress), "");
    EXPECT_EQ(progress.load(), 0u);
}

TEST(Sha256File, StopFlagStillCountsOneChunk) {
    TempDir dir;
    writeFile(dir / "big", std::string(3 * MiB, 'x'));
    writeFile(dir / "edge", std::string(MiB + 1, 'x'));
    // The flag is up before the first read. One chunk is still read and counted, so both files
    // report 1048576 bytes, even "edge" with a single byte left; the digest is withheld because
    // the hash is not finished.
    std::atomic<bool> stop{true};
    for (const char* name : {"big", "edge"}) {
        std::atomic<uint64_t> progress{0};
        EXPECT_EQ(sha256File(dir / name, StopToken(stop), &progress), "") << name;
        EXPECT_EQ(progress.load(), MiB) << name;
        EXPECT_EQ(sha256File(dir / name, StopToken(stop)), "") << name;
    }
    // A file shorter than a chunk: read whole, then the flag is seen.
    writeFile(dir / "small", "abc");
    std::atomic<uint64_t> progress{0};
    EXPECT_EQ(sha256File(dir / "small", StopToken(stop), &progress), "");
    EXPECT_EQ(progress.load(), 3u);
}

// Opened through openRegularForReading (close-on-exec, tested there): a FIFO
// or a link gives no digest at once, and nothing stays open.
TEST(Sha256File, RefusesWhatIsNotARegularFileAndLeavesNothingOpen) {
    TempDir dir;
    std::atomic<bool> stop{false};
    // A value that sha256File cannot return, so the empty text expected below proves that the call
    // ran and finished.
    std::string digest = "unset";
    ASSERT_TRUE(plantFifo(dir / "pipe"));
    EXPECT_TRUE(
        endsWithin(std::chrono::seconds(5), dir / "pipe", [&] { digest = sha256File(dir / "pipe", StopToken(stop)); }));
    EXPECT_EQ(digest, "");
    writeFile(dir / "abc", "abc");
    std::filesystem::create_symlink(dir / "abc", dir / "link");
    EXPECT_EQ(sha256File(dir / "link", StopToken(stop)), "");
    // The same bytes under their real name do give a digest, which shows that the refusal above
    // was about the link and not about its contents.
    EXPECT_EQ(sha256File(dir / "abc", StopToken(stop)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    writeFile(dir / "f", std::string(MiB + 1, 'x'));
    // Taken just before four calls that leave sha256File in different ways: finished, missing,
    // unreadable and stopped. Each has to close what it opened for the two counts to match.
    const int before = openDescriptorCount();
    sha256File(dir / "f", StopToken(stop));
    sha256File(dir / "missing", StopToken(stop));
    sha256File(dir.path(), StopToken(stop));
    std::atomic<bool> stopped{true};
    sha256File(dir / "f", StopToken(stopped));
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace

}  // namespace ondrel
