// Starting the game for real: a probe program in a temporary game folder
// records its folder, arguments, session and descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/controller/game_launch.h"
#include "core/controller/launcher.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/platform/probe_support.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// The system's part of the text depends on the locale, so it is built with strerror here instead
// of being written out.
std::string notStarted(int error) {
    return std::string("Не удалось запустить игру: ") + std::strerror(error);
}

// copy_file carries over the permissions too, so the copy is executable like the probe itself.
void copyProbe(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(probeProgram(), to, fs::copy_options::overwrite_existing);
}

// The state letter stands two characters after the last ')'; searching from the end matters
// because a program name may itself hold spaces and parentheses. In "12 (a) b) S 1" this finds S.
// A zombie (Z) or an empty text counts as not running.
bool isRunning(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A controller that received the game "moonfall" from a test server, and
// its launch command.
class GameLaunchTest : public ::testing::Test {
protected:
    GameLaunchTest() { fs::create_directories(records); }

    fs::path gameFolder() const { return gameDir(temp / "games", "moonfall"); }

    // A new controller (close-on-launch set, nothing requested yet).
    Launcher& fresh() {
        Settings settings;
        settings.serverUrl = server.url();
        settings.installDir = temp / "games";
        settings.closeOnLaunch = true;
        // The new controller is built before the assignment destroys the old one, so both exist
        // for a moment. References returned by earlier calls are invalid afterwards.
        launcher = std::make_unique<Launcher>(settings, uncheckedHooks());
        return *launcher;
    }

    // The server names `path` as the launch file; the controller starts up,
    // then "Играть". Returns whether the game started, with the notice text.
    bool launch(const std::string& path, std::string& error) {
        // Keeps a controller the test has already made, along with any setting changed on it, and
        // makes one only if there is none.
        Launcher& l = launcher ? *launcher : fresh();
        // Never updated, so it yields the digest of zero bytes, which fits the size 0 given for
        // readme.txt below.
        Sha256 empty;
        GameManifest m;
        m.slug = "moonfall";
        m.name = "Moonfall";
        m.launch = path;
        m.files.push_back({"readme.txt", 0, empty.finishHex()});
        server.answer(kManifestPath, Answer::text(manifestJson(m)));
        l.autoStart();
        // The launch file comes from the server's manifest, so the controller has to settle before
        // the launch. The state reached here is also what the check after the launch compares
        // with.
        settledState = settle(l);
        l.launchGame();
        error = messageOf(l);
        EXPECT_EQ(stateOf(l), settledState);  // a launch never changes the state
        return error.empty();
    }

    TempDir temp;
    // Order matters from here: `records` is built from `temp`, and `probeDir` takes its value from
    // `records`.
    fs::path records = temp / "records";
    PrivateHome home;
    ScopedEnv probeDir{"ONDREL_PROBE_DIR", records.c_str()};
    TestServer server;
    LauncherState settledState = LauncherState::Connecting;
    std::unique_ptr<Launcher> launcher;  // last: goes before the server
};

TEST_F(GameLaunchTest, StartsProgramInItsFolderAsSessionLeaderWithOnlyStandardStreams) {
    copyProbe(gameFolder() / "moonfall");
    copyProbe(gameFolder() / "bin/x64/moonfall");
    // The target is relative to the folder of the link, so it leads to the nested copy inside the
    // game folder.
    fs::create_symlink("bin/x64/moonfall", gameFolder() / "play");
    StrayDescriptors stray;
    ASSERT_TRUE(stray.allOpen());

    for (const std::string path : {"moonfall", "bin/x64/moonfall", "play"}) {
        SCOPED_TRACE(path);
        // Clears the record of the previous path, so the single record awaited below belongs to
        // this round.
        fs::remove_all(records);
        fs::create_directories(records);
        // A new controller for each path, because the close request of the previous launch would
        // make the check below pass by itself.
        fresh();

        std::string error;
        ASSERT_TRUE(launch(path, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_TRUE(launcher->closeRequested());

        const std::vector<ProbeRecord> seen = waitForProbeRecords(records, 1);
        ASSERT_EQ(seen.size(), 1u);
        const ProbeRecord& game = seen[0];
        const fs::path program = gameFolder() / path;
        // For `play` the expected folder is the one holding the link, not bin/x64 where its target
        // lies. The program's first argument keeps the link's path as well.
        EXPECT_EQ(game.cwd, fs::canonical(program.parent_path()).string());
        EXPECT_EQ(game.args, std::vector<std::string>{program.string()});
        EXPECT_TRUE(game.sessionLeader);
        EXPECT_TRUE(game.groupLeader);
        // The launcher ignores SIGCHLD; the game must not inherit that.
        EXPECT_FALSE(game.sigchldIgnored);
        ASSERT_FALSE(game.fds.empty());
        for (const auto& [fd, target] : game.fds) EXPECT_LE(fd, 2) << "leaked descriptor " << fd << " -> " << target;
    }
}

TEST_F(GameLaunchTest, LaunchFileWithoutExecutePermissionIsMadeExecutableAndStarted) {
    const fs::path program = gameFolder() / "bin/moonfall";
    copyProbe(program);
    // Sets mode 0644. The launch is expected to turn it into 0755, adding the execute bit for
    // owner, group and others.
    fs::permissions(program,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    std::string error;
    ASSERT_TRUE(launch("bin/moonfall", error)) << error;
    EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(waitForProbeRecords(records, 1).size(), 1u);
}

TEST_F(GameLaunchTest, ReturnsWhileTheGameRunsAndLeavesNoZombie) {
    copyProbe(gameFolder() / "moonfall");
    const fs::path release = temp / "release";
    ScopedEnv hold{"ONDREL_PROBE_HOLD", release.c_str()};
    // While SIGCHLD is ignored the kernel reaps children by itself, which would hide a child
    // nobody waited for. The default action lets a zombie show.
    signal(SIGCHLD, SIG_DFL);

    std::string error;
    ASSERT_TRUE(launch("moonfall", error)) << error;
    const std::vector<ProbeRecord> seen = waitForProbeRecords(records, 1);
    ASSERT_EQ(seen.size(), 1u);
    // Still running: the launch did not wait for the game to end.
    EXPECT_TRUE(isRunning(seen[0].pid));

    // Must come after the running check, since this file is what lets the held program end.
    writeFile(release, "");
    EXPECT_TRUE(waitForChildrenToEnd().empty());
}

TEST_F(GameLaunchTest, RefusedLaunchesReportTheirTextAndKeepTheLauncherOpen) {
    fs::create_directories(gameFolder() / "data");
    writeFile(gameFolder() / "bin/other", "");
    fs::create_symlink("gone", gameFolder() / "bin/dangling");
    // The script itself exists and passes the file check, but exec reports ENOENT for its missing
    // interpreter, so the start-failure text is expected and not the "not found" one.
    writeFile(gameFolder() / "start.sh", "#!/nonexistent/interpreter\necho started\n");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The length 20 covers the escape, 18 characters and the newline. With no valid
    // header behind the magic bytes, exec gives ENOEXEC.
    writeFile(gameFolder() / "garbage", std::string("\x7f"
                                                    "ELF-but-not-really\n",
                                                    20));

    struct Case {
        std::string launch;
        std::string error;
    };
    // The first four are turned down before any start: no name, a folder, a missing file and a
    // link to nothing. The last two get as far as the exec and carry the system's error.
    const Case cases[] = {
        {"", "Сервер не указал файл запуска для этой системы"},
        {"data", "Не найден файл запуска: data"},
        {"bin/missing", "Не найден файл запуска: bin/missing"},
        {"bin/dangling", "Не найден файл запуска: bin/dangling"},
        {"start.sh", notStarted(ENOENT)},
        {"garbage", notStarted(ENOEXEC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launch);
        std::string error;
        EXPECT_FALSE(launch(c.launch, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(launcher->closeRequested());
    }
}

TEST_F(GameLaunchTest, StaysOpenAfterAStartWhenCloseOnLaunchIsOff) {
    copyProbe(gameFolder() / "moonfall");
    // The controller is made here so that launch() reuses it; one made there would have closing
    // switched on.
    fresh().setCloseOnLaunch(false);

    std::string error;
    ASSERT_TRUE(launch("moonfall", error)) << error;
    EXPECT_EQ(waitForProbeRecords(records, 1).size(), 1u);
    EXPECT_FALSE(launcher->closeRequested());
}

// Calls spawnDetached directly, without a server or controller, so the failure itself can be
// examined.
class SpawnDetachedTest : public ::testing::Test {
protected:
    SpawnDetachedTest() { fs::create_directories(records); }

    TempDir temp;
    fs::path records = temp / "records";
    ScopedEnv probeDir{"ONDREL_PROBE_DIR", records.c_str()};
};

// The program exists, so ENOENT can only come from the folder. The empty record list shows that
// the program was not started in some other folder instead.
TEST_F(SpawnDetachedTest, MissingWorkingFolderIsReportedByTheChild) {
    copyProbe(temp / "probe");
    EXPECT_EQ(describeFailure(spawnDetached(temp / "probe", temp / "no-such-folder")), notStarted(ENOENT));
    EXPECT_TRUE(waitForProbeRecords(records, 0).empty());
}

// The child changes folder before the exec; a program path relative to the
// caller's folder must still name the same file.
TEST_F(SpawnDetachedTest, RelativeProgramPathIsTakenFromTheCallersFolder) {
    copyProbe(temp / "games/moonfall/bin/probe");
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());

    const Failure failure = spawnDetached("games/moonfall/bin/probe", "games/moonfall/bin");
    // The current folder belongs to the whole process, so it is restored before the assertion,
    // which leaves the test at once on failure.
    fs::current_path(previous);
    ASSERT_FALSE(failure) << describeFailure(failure);
    const std::vector<ProbeRecord> seen = waitForProbeRecords(records, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cwd, fs::canonical(temp / "games/moonfall/bin").string());
    EXPECT_EQ(seen[0].args,
              std::vector<std::string>{fs::canonical(temp.path()).string() + "/games/moonfall/bin/probe"});
}

// With no descriptor left the status pipe cannot be made: the system's text
// comes alone, without the start-failure prefix.
TEST_F(SpawnDetachedTest, PipeFailureGivesTheSystemTextAlone) {
    copyProbe(temp / "probe");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit drops; the hard limit stays, so the saved value can be set again without
    // privileges. A limit of 64 also keeps the filling loop short.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    // Opens until no descriptor below the limit is free, so the next attempt to make a pipe fails
    // with EMFILE.
    for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        filler.push_back(fd);
    }

    const Failure failure = spawnDetached(temp / "probe", temp.path());
    // Descriptors and limit are given back before the checks, so that failure reports and later
    // tests can open files again.
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(failure.kind, FailureKind::LaunchSystemError);
    EXPECT_EQ(describeFailure(failure), std::strerror(EMFILE));
}

}  // namespace

}  // namespace ondrel
