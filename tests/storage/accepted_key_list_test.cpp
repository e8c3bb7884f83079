// The record of accepted key lists: what reads back, what is no record, and
// a process killed while it replaces the record of old roots with the
// record of new ones leaving one of the two, never neither.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "storage/accepted_key_list.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

const AcceptedKeyList kOldRoots{
    .base = std::string(64, 'b'),
    .version = 1,
    .expiresAt = 1750000000,
    .threshold = 2,
    .roots = {std::string(43, 'A') + "=", std::string(43, 'B') + "=", std::string(43, 'C') + "="},
    .releaseKeys = {std::string(43, 'K') + "="}};

AcceptedKeyList newRoots() {
    AcceptedKeyList record = kOldRoots;
    record.version = 3;
    record.roots = {std::string(43, 'D') + "=", std::string(43, 'E') + "=", std::string(43, 'F') + "="};
    record.releaseKeys = {std::string(43, 'L') + "="};
    return record;
}

TEST(AcceptedKeyList, ASavedRecordReadsBackAndDamagedOnesAreNone) {
    TempDir folder;
    const std::filesystem::path file = folder / "data" / kAcceptedKeyListName;
    EXPECT_FALSE(readAcceptedKeyList(file)) << "nothing saved yet";
    ASSERT_TRUE(saveAcceptedKeyList(file, kOldRoots)) << "the data folder is made when missing";
    EXPECT_EQ(readAcceptedKeyList(file), kOldRoots);
    const std::string whole = readFile(file);

    const struct {
        const char* label;
        std::string text;
    } damaged[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"no last newline", whole.substr(0, whole.size() - 1)},
        {"another header", "ondrel-accepted-keys 2" + whole.substr(whole.find('\n'))},
        {"a line after the keys", whole + "root extra\n"},
        {"no roots", whole.substr(0, whole.find("root ")) + whole.substr(whole.find("release-key "))},
        {"a threshold of 0", whole.substr(0, whole.find("threshold ")) + "threshold 0" +
                                 whole.substr(whole.find('\n', whole.find("threshold ")))},
        {"a version that is no number", whole.substr(0, whole.find("version ")) + "version x" +
                                            whole.substr(whole.find('\n', whole.find("version ")))},
        {"empty", ""},
    };
    for (const auto& d : damaged) {
        writeFile(file, d.text);
        EXPECT_FALSE(readAcceptedKeyList(file)) << d.label;
    }
    AcceptedKeyList spaced = kOldRoots;
    spaced.roots.push_back("two words");
    EXPECT_FALSE(saveAcceptedKeyList(file, spaced)) << "a value that does not fit on its line";
}

// A child saves the new roots over the old ones again and again (each save
// a whole replacement); it is killed with SIGKILL at moments from at once to
// 55 ms in, 5 ms apart. What is left reads as the old or the new record.
TEST(AcceptedKeyList, AKillWhileSavingLeavesTheOldOrTheNewRootsNeverNone) {
    const AcceptedKeyList fresh = newRoots();
    int sawOld = 0, sawNew = 0;
    for (int moment = 0; moment < 12; ++moment) {
        TempDir folder;
        const std::filesystem::path file = folder / kAcceptedKeyListName;
        ASSERT_TRUE(saveAcceptedKeyList(file, kOldRoots));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 100000; ++i) saveAcceptedKeyList(file, i % 2 == 0 ? fresh : kOldRoots);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moment * 5));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::optional<AcceptedKeyList> left = readAcceptedKeyList(file);
        ASSERT_TRUE(left) << "no record after a kill at " << moment * 5 << " ms";
        EXPECT_TRUE(*left == kOldRoots || *left == fresh) << "a mixed record at " << moment * 5 << " ms";
        (*left == kOldRoots ? sawOld : sawNew) += 1;
    }
    // Not a requirement of the product: shows the kills landed mid-way.
    std::printf("after 12 kills: %d old, %d new\n", sawOld, sawNew);
}

}  // namespace

}  // namespace ondrel
