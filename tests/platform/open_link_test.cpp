// Opening links for real: a probe named xdg-open first on PATH records its
// arguments and descriptors.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "platform/process.h"
#include "tests/platform/probe_support.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Members are built in the order written and before the constructor body, so searchPath and
// records exist when the ScopedEnv members take their c_str(). They are destroyed in reverse, so
// both environment members go before the folder they name.
class OpenLinkTest : public ::testing::Test {
protected:
    OpenLinkTest() {
        fs::create_directories(records);
        fs::create_directories(temp / "bin");
        fs::copy_file(probeProgram(), temp / "bin/xdg-open");
    }

    TempDir temp;
    fs::path records = temp / "records";
    // The usual folders stay on PATH so that touch and cat can be found: if a shell did read the
    // link, its commands would really run and leave their files.
    std::string searchPath = (temp / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
    ScopedEnv path{"PATH", searchPath.c_str()};
    ScopedEnv probeDir{"ONDREL_PROBE_DIR", records.c_str()};
};

TEST_F(OpenLinkTest, LinkArrivesAsOneUnchangedArgumentAndNothingElseRuns) {
    const std::string link = "https://example.org/a b?x=$(touch " + (temp / "dollar").string() + ")&y=`touch " +
                             (temp / "backtick").string() + "`;echo 'q' \"dq\" | cat > " +
                             (temp / "redirect").string() + " & *";
    // Opened without close-on-exec, so they reach the handler unless openLink keeps them from it.
    StrayDescriptors stray;
    ASSERT_TRUE(stray.allOpen());
    const fs::path release = temp / "release";
    // Keeps the probe alive until release exists, for up to 20 s, so the kill check below does not
    // race with its exit.
    ScopedEnv hold{"ONDREL_PROBE_HOLD", release.c_str()};

    openLink(link);
    const std::vector<ProbeRecord> seen = waitForProbeRecords(records, 1);
    ASSERT_EQ(seen.size(), 1u);
    // The handler is still running: openLink returned without waiting for it.
    EXPECT_EQ(kill(seen[0].pid, 0), 0);
    writeFile(release, "");

    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"xdg-open", link}));
    EXPECT_FALSE(fs::exists(temp / "dollar"));
    EXPECT_FALSE(fs::exists(temp / "backtick"));
    EXPECT_FALSE(fs::exists(temp / "redirect"));
    // Its output goes nowhere; only the standard streams are open.
    EXPECT_EQ(seen[0].fds.count(1) ? seen[0].fds.at(1) : "", "/dev/null");
    // A missing descriptor compares as an empty string and fails the check, where at() alone would
    // throw.
    EXPECT_EQ(seen[0].fds.count(2) ? seen[0].fds.at(2) : "", "/dev/null");
    for (const auto& [fd, target] : seen[0].fds) EXPECT_LE(fd, 2) << "leaked descriptor " << fd << " -> " << target;
    // An ignored SIGCHLD survives exec, so the handler would inherit it and could not collect its
    // own children's exit status.
    EXPECT_FALSE(seen[0].sigchldIgnored);
    EXPECT_TRUE(waitForChildrenToEnd().empty());
}

TEST_F(OpenLinkTest, EmptyLinkIsPassedOnAsAnEmptyArgument) {
    openLink("");
    const std::vector<ProbeRecord> seen = waitForProbeRecords(records, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"xdg-open", ""}));
}

TEST_F(OpenLinkTest, SeveralClicksStartOneHandlerEachAndLeaveNoZombies) {
    // Start from the default disposition, as a fresh launcher would.
    signal(SIGCHLD, SIG_DFL);
    constexpr size_t kClicks = 5;
    for (size_t i = 0; i < kClicks; ++i) openLink("https://example.org/support");

    const std::vector<ProbeRecord> seen = waitForProbeRecords(records, kClicks);
    std::set<pid_t> handlers;
    for (const ProbeRecord& record : seen) handlers.insert(record.pid);
    EXPECT_EQ(handlers.size(), kClicks);

    // The wait ends once no child is running, so what it returns then are zombies nobody reaped.
    const std::vector<ChildProcess> left = waitForChildrenToEnd();
    for (const ChildProcess& child : left) ADD_FAILURE() << "child " << child.pid << " left in state " << child.state;
}

TEST_F(OpenLinkTest, WithoutXdgOpenNothingHappensAndTheLauncherKeepsRunning) {
    const fs::path empty = temp / "empty";
    fs::create_directories(empty);
    ScopedEnv noHandler{"PATH", empty.c_str()};
    const fs::path escaped = temp / "escaped";
    const pid_t self = getpid();

    openLink("https://example.org/support");
    // A child whose exec failed must end at once, never run on in our code.
    if (getpid() != self) {
        writeFile(escaped, "");
        // _exit skips destructors and exit handlers, so a stray child runs neither the rest of the
        // test nor the fixture's cleanup.
        _exit(0);
    }

    // Has to come before the check for escaped, so that a stray child has had time to write it.
    const std::vector<ChildProcess> left = waitForChildrenToEnd();
    for (const ChildProcess& child : left) ADD_FAILURE() << "child " << child.pid << " left in state " << child.state;
    EXPECT_FALSE(fs::exists(escaped));
    EXPECT_TRUE(waitForProbeRecords(records, 0).empty());
}

}  // namespace

}  // namespace ondrel
