/*
 * Checks how launcher settings travel between config.ini, the environment and a Settings value.
 * Most cases write a config.ini into a temporary home folder, call loadSettings and compare the
 * fields; the saving cases call saveSettings and then read the file back as text or through a
 * second load. The environment is shared by the whole process, so each override lives in a
 * ScopedEnv whose scope has to cover the calls that depend on it. Further cases cover the folder
 * lookups, blank trimming and the speed limit parser, and the saving cases also look at file mode,
 * failed writes, links and descriptors left open.
 */
#include "storage/settings.h"
#include "storage/file_io.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Loading strips trailing slashes from the server address, so the expected default is stripped the
// same way. The support link keeps the built-in text as it is and is compared with
// builtInServerUrl() directly.
std::string builtIn() {
    std::string url = builtInServerUrl();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A private home folder with no XDG overrides and no ONDREL_SERVER.
class SettingsTest : public ::testing::Test {
protected:
    // Has to stay the first member: homeEnv takes its path while being constructed. Members are
    // destroyed in reverse order, so the overrides end before the folder object does.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataEnv{"XDG_DATA_HOME", nullptr};
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};

    fs::path configFile() const { return home.path() / ".config/OndrelLauncher/config.ini"; }
    fs::path defaultInstall() const { return home.path() / ".local/share/OndrelLauncher/Games"; }
    // Starts from a fresh Settings on each call, so a value seen in a test comes from the
    // defaults, the file or the environment and not from an earlier load.
    Settings load() const {
        Settings settings;
        loadSettings(settings);
        return settings;
    }
};

// An unset variable (nullptr) and an empty one must behave alike: without a usable HOME the home
// folder is /tmp, and without a usable XDG variable the usual subfolder of home is taken. An XDG
// value replaces that whole subfolder, so "/cfg" gives "/cfg/OndrelLauncher" with no ".config" in
// between.
TEST(Folders, FollowHomeAndXdgVariables) {
    struct Case {
        const char* home;
        const char* configHome;
        const char* dataHome;
        const char* wantHome;
        const char* wantConfig;
        const char* wantData;
    };
    const Case cases[] = {
        {"/h", nullptr, nullptr, "/h", "/h/.config/OndrelLauncher", "/h/.local/share/OndrelLauncher"},
        {nullptr, nullptr, nullptr, "/tmp", "/tmp/.config/OndrelLauncher", "/tmp/.local/share/OndrelLauncher"},
        {"", "", "", "/tmp", "/tmp/.config/OndrelLauncher", "/tmp/.local/share/OndrelLauncher"},
        {"/h", "/cfg", "/data", "/h", "/cfg/OndrelLauncher", "/data/OndrelLauncher"},
    };
    for (const Case& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(homeDir(), fs::path(c.wantHome));
        EXPECT_EQ(configDir(), fs::path(c.wantConfig));
        EXPECT_EQ(dataDir(), fs::path(c.wantData));
    }
}

TEST(Folders, ExeDirIsTheFolderOfTheRunningProgram) {
    const fs::path dir = exeDir();
    EXPECT_TRUE(dir.is_absolute());
    // Ties the test to the build: an entry named storage_tests has to stand in the folder that
    // exeDir() returns.
    EXPECT_TRUE(fs::exists(dir / "storage_tests"));
}

TEST(Settings, BuiltInServerIsHttpsAndNoPlaceholder) {
    const std::string url = builtInServerUrl();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; a match further on would give npos.
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // The same four texts make loading refuse a server line in config.ini, as the LoadRules rows
    // show, so a built-in address holding one of them would be no usable fallback.
    for (const char* placeholder : {"localhost", "127.0.0.1", "[::1]", "example.com"}) {
        EXPECT_EQ(url.find(placeholder), std::string::npos) << placeholder;
    }
}

TEST(Settings, TrimBlanksRemovesTheWholeSet) {
    EXPECT_EQ(trimBlanks(" \t\n\v\f\r/games \r\n"), "/games");
    EXPECT_EQ(trimBlanks("a b"), "a b");
    EXPECT_EQ(trimBlanks(" \t\r\n"), "");
    EXPECT_EQ(trimBlanks(""), "");
    EXPECT_EQ(trimBlanks("\xc2\xa0x"), "\xc2\xa0x");  // no-break space is not a blank
}

TEST_F(SettingsTest, DefaultsWithoutAFile) {
    const Settings s = load();
    EXPECT_EQ(s.serverUrl, builtIn());
    EXPECT_EQ(s.supportLink, builtInServerUrl());
    EXPECT_EQ(s.installDir, defaultInstall());
    EXPECT_TRUE(s.closeOnLaunch);
    EXPECT_EQ(s.speedLimit, "");
}

// One row per rule: the file, ONDREL_SERVER, and what must come out. An empty
// expectation for the folder means the default folder; "B" stands for the
// built-in address.
struct LoadCase {
    const char* name;
    std::string file;
    // nullptr leaves ONDREL_SERVER unset, while "" sets it to empty text; both let the file's
    // address through.
    const char* envServer;
    std::string server;
    std::string support;
    std::string install;
    // True in most rows because that is the default; a row expects false when the last
    // close_on_launch value, once trimmed, is exactly "0".
    bool close;
};

TEST_F(SettingsTest, LoadRules) {
    const std::string B = "B";
    const std::vector<LoadCase> cases = {
        {"plain values", "server=https://a.test\ninstall=/games\nsupport=https://help.test\nclose_on_launch=0\n",
         nullptr, "https://a.test", "https://help.test", "/games", false},
        {"two trailing slashes", "server=https://a.test//\n", nullptr, "https://a.test", B, "", true},
        {"path keeps inner slashes", "server=https://a.test/x//y/\n", nullptr, "https://a.test/x//y", B, "", true},
        {"local host name", "server=http://localhost:8080\n", nullptr, B, B, "", true},
        {"IPv4 loopback", "server=https://127.0.0.1:8443\n", nullptr, B, B, "", true},
        {"IPv6 loopback", "server=https://[::1]:8443\n", nullptr, B, B, "", true},
        {"documentation domain", "server=https://www.example.com/x\n", nullptr, B, B, "", true},
        {"placeholder test is case-sensitive", "server=https://LOCALHOST\n", nullptr, "https://LOCALHOST", B, "", true},
        {"placeholder anywhere in the value", "server=https://a.test/?next=127.0.0.1\n", nullptr, B, B, "", true},
        {"second = belongs to the value", "server=https://a.test/?a=b=c\n", nullptr, "https://a.test/?a=b=c", B, "",
         true},
        {"loopback through the environment", "server=http://localhost:8080\n", "http://localhost:8080/",
         "http://localhost:8080", B, "", true},
        {"documentation domain through the environment", "", "https://example.com", "https://example.com", B, "", true},
        {"environment overrides the file", "server=https://a.test\n", "https://env.test///", "https://env.test", B, "",
         true},
        {"empty environment is ignored", "server=https://a.test\n", "", "https://a.test", B, "", true},
        {"a single slash leaves nothing", "server=https://a.test\n", "/", "", B, "", true},
        {"comment only in the first byte", "#server=https://c.test\n# install=/c\n", nullptr, B, B, "", true},
        {"blank before # makes a key, ignored", " #server=https://c.test\n\t#install=/c\n", nullptr, B, B, "", true},
        {"# inside a value stays", "server=https://a.test/#top\n", nullptr, "https://a.test/#top", B, "", true},
        {"blanks around key and value", " \tserver \t= https://a.test \t\n install =  /my games  \n", nullptr,
         "https://a.test", B, "/my games", true},
        {"keys are case-sensitive", "Server=https://a.test\nINSTALL=/x\n", nullptr, B, B, "", true},
        {"unknown keys and lines without = skipped", "hello\nfoo=bar\n=https://a.test\nserver\n", nullptr, B, B, "",
         true},
        {"empty values keep the earlier one",
         "server=https://a.test\ninstall=/a\nsupport=https://s.test\nserver=\ninstall=\nsupport=  \n", nullptr,
         "https://a.test", "https://s.test", "/a", true},
        {"last usable line wins",
         "server=https://a.test\nserver=https://b.test\nclose_on_launch=0\nclose_on_launch=1\n", nullptr,
         "https://b.test", B, "", true},
        {"CR LF line ends", "server=https://a.test\r\ninstall=/x\r\nclose_on_launch=0\r\n", nullptr, "https://a.test",
         B, "/x", false},
        {"no line feed after the last line", "install=/x\nserver=https://a.test", nullptr, "https://a.test", B, "/x",
         true},
        {"install taken as it is", "install=~/games/$USER\n", nullptr, B, B, "~/games/$USER", true},
        {"relative install stays relative", "install=games\n", nullptr, B, B, "games", true},
        {"Cyrillic install", "install=/home/я/Игры\n", nullptr, B, B, "/home/я/Игры", true},
        {"0 with blanks turns closing off", "close_on_launch= \t0 \r\n", nullptr, B, B, "", false},
        {"false means true", "close_on_launch=false\n", nullptr, B, B, "", true},
        {"no means true", "close_on_launch=no\n", nullptr, B, B, "", true},
        {"nothing means true", "close_on_launch=0\nclose_on_launch=\n", nullptr, B, B, "", true},
        {"00 means true", "close_on_launch=00\n", nullptr, B, B, "", true},
        {"messenger short link", "support=https://t.me/ondrel_help\n", nullptr, B, B, "", true},
        {"messenger domain without a path", "support=https://t.me\n", nullptr, B, "https://t.me", "", true},
        {"support on the documentation domain", "support=mailto:help@example.com\n", nullptr, B, B, "", true},
        {"support link kept", "support=https://help.ondrel.test/ru\n", nullptr, B, "https://help.ondrel.test/ru", "",
         true},
        {"support may be local", "support=http://localhost/help\n", nullptr, B, "http://localhost/help", "", true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew for each row at the same path, so a row must not depend on what
        // the previous one left there.
        writeFile(configFile(), c.file);
        ScopedEnv server("ONDREL_SERVER", c.envServer);
        const Settings s = load();
        EXPECT_EQ(s.serverUrl, c.server == "B" ? builtIn() : c.server);
        EXPECT_EQ(s.supportLink, c.support == "B" ? std::string(builtInServerUrl()) : c.support);
        EXPECT_EQ(s.installDir, c.install.empty() ? defaultInstall() : fs::path(c.install));
        EXPECT_EQ(s.closeOnLaunch, c.close);
    }
}

TEST_F(SettingsTest, ReadsFromXdgConfigHome) {
    TempDir config;
    // Overrides the fixture's unset variable for this test. Both possible files exist with
    // different addresses, so the result shows which one was read.
    ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
    writeFile(config.path() / "OndrelLauncher/config.ini", "server=https://xdg.test\n");
    writeFile(configFile(), "server=https://home.test\n");
    EXPECT_EQ(load().serverUrl, "https://xdg.test");
}

TEST_F(SettingsTest, DefaultInstallFollowsXdgDataHome) {
    TempDir data;
    ScopedEnv env("XDG_DATA_HOME", data.path().c_str());
    EXPECT_EQ(load().installDir, data.path() / "OndrelLauncher/Games");
}

TEST_F(SettingsTest, UnreadableFileKeepsDefaults) {
    fs::create_directories(configFile());  // a folder where the file should be
    const Settings s = load();
    EXPECT_EQ(s.serverUrl, builtIn());
    EXPECT_EQ(s.installDir, defaultInstall());
}

TEST_F(SettingsTest, SaveWritesExactlySevenLinesWithMode0600) {
    // Saving writes the file from scratch instead of editing it: the old comment, the unknown key,
    // the second server line and the blank lines must all be gone afterwards.
    writeFile(configFile(), "# mine\nserver=https://old.test\nfoo=bar\nserver=https://older.test\n\n\n");
    // Starts from a wider mode, so the 0600 below proves that a save does not carry over the mode
    // of the file it replaces.
    fs::permissions(configFile(), fs::perms(0644));
    Settings s;
    s.serverUrl = "https://a.test";
    s.installDir = "/home/я/My Games";
    s.supportLink = "https://help.test/?q=1";
    s.closeOnLaunch = false;
    s.speedLimit = "2,5";
    s.interfaceScale = 150;
    ASSERT_TRUE(saveSettings(s));
    // The whole text is compared, which fixes the order of the keys and the final line feed as
    // well as the values.
    EXPECT_EQ(readFile(configFile()),
              "# Настройки Ondrel Launcher\n"
              "server=https://a.test\n"
              "install=/home/я/My Games\n"
              "support=https://help.test/?q=1\n"
              "close_on_launch=0\n"
              "speed_limit=2,5\n"
              "ui_scale=150\n");
    EXPECT_EQ(fileMode(configFile()), 0600u);

    s.closeOnLaunch = true;
    s.speedLimit.clear();
    ASSERT_TRUE(saveSettings(s));
    // An absent limit still gets its line, with nothing after the equals sign. Searching for both
    // lines as one text also pins that they are neighbours.
    EXPECT_NE(readFile(configFile()).find("\nclose_on_launch=1\nspeed_limit=\n"), std::string::npos);
}

TEST_F(SettingsTest, SaveCreatesTheFolderAndLoadsBack) {
    Settings s;
    loadSettings(s);
    s.serverUrl = "https://a.test";
    // A relative path must come back unchanged, not resolved against the current folder.
    s.installDir = "relative/games";
    s.supportLink = "https://help.test";
    s.closeOnLaunch = false;
    s.speedLimit = "0.75";
    ASSERT_TRUE(saveSettings(s));
    const Settings back = load();
    EXPECT_EQ(back.serverUrl, s.serverUrl);
    EXPECT_EQ(back.installDir, s.installDir);
    EXPECT_EQ(back.supportLink, s.supportLink);
    EXPECT_EQ(back.closeOnLaunch, s.closeOnLaunch);
    EXPECT_EQ(back.speedLimit, s.speedLimit);
}

// Megabytes of 1024 × 1024 bytes, as the window shows speeds. nullopt in
// `bytes` marks text that is refused.
TEST(SpeedLimit, ReadsNumbersInMegabytesPerSecondAndRefusesTheRest) {
    struct Case {
        const char* typed;
        std::optional<uint64_t> bytes;
        const char* text;  // what is kept when accepted
    };
    // Point and comma both work as the decimal sign: 2.5 × 1048576 is 2621440 either way, and the
    // accepted text keeps the sign that was typed. Zero in any listed spelling means no limit and
    // is kept as empty text. Other values have to lie between 0.1 and 10000 with both ends
    // allowed, so 0.09 and 10000.5 are refused. Signs, exponents, hex, unit names and inner blanks
    // are refused rather than read up to the first odd character.
    const Case cases[] = {
        {"", 0, ""},
        {" \t", 0, ""},
        {"0", 0, ""},
        {"0,00", 0, ""},
        {"2", 2097152, "2"},
        {"2.5", 2621440, "2.5"},
        {"2,5", 2621440, "2,5"},
        {" 2,5\t", 2621440, "2,5"},
        {".5", 524288, ".5"},
        {"5.", 5242880, "5."},
        {"007", 7340032, "007"},
        {"0.1", 104858, "0.1"},  // 104857.6 bytes, rounded
        {"10000", 10485760000ull, "10000"},
        {"0.09", std::nullopt, ""},
        {"10000.5", std::nullopt, ""},
        {"99999999999999999999999999", std::nullopt, ""},
        {"abc", std::nullopt, ""},
        {"-1", std::nullopt, ""},
        {"+1", std::nullopt, ""},
        {"1e3", std::nullopt, ""},
        {"inf", std::nullopt, ""},
        {"nan", std::nullopt, ""},
        {"0x10", std::nullopt, ""},
        {"2.5.1", std::nullopt, ""},
        {"2,5,", std::nullopt, ""},
        {",", std::nullopt, ""},
        {"1 000", std::nullopt, ""},
        {"2 МБ", std::nullopt, ""},
        {"\xef\xbc\x91", std::nullopt, ""},  // a full-width digit one
        {"1\nserver=https://evil.test", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<SpeedLimit> limit = readSpeedLimit(c.typed);
        // Has to be an assertion that ends the test: the lines below dereference c.bytes whenever
        // a limit came back, which is valid only if both agree.
        ASSERT_EQ(limit.has_value(), c.bytes.has_value());
        if (!limit) continue;
        EXPECT_EQ(limit->bytesPerSecond, *c.bytes);
        EXPECT_EQ(limit->text, c.text);
    }
}

// Files written before the setting existed, and values edited by hand: no
// line, nothing usable or a number out of range all read as no limit; the
// other lines keep their meaning.
TEST_F(SettingsTest, SpeedLimitFromTheFile) {
    struct Case {
        std::string file;
        std::string limit;
    };
    // A later unusable value wipes an earlier good one, so "3" followed by "x" means no limit.
    // This differs from server, install and support, where an empty later value keeps the earlier
    // one.
    const Case cases[] = {
        {"server=https://a.test\ninstall=/games\nsupport=https://help.test\nclose_on_launch=0\n", ""},
        {"speed_limit=0\n", ""},
        {"speed_limit=\n", ""},
        {"speed_limit=2.5\n", "2.5"},
        {"speed_limit = 2,5 \r\n", "2,5"},
        {"speed_limit=garbage\n", ""},
        {"speed_limit=-3\n", ""},
        {"speed_limit=20000\n", ""},
        {"speed_limit=3\nspeed_limit=x\n", ""},
        {"speed_limit=x\nspeed_limit=3\n", "3"},
        {"SPEED_LIMIT=3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The install line comes after the limit lines, so a bad limit that stopped the reading
        // early would show up as a wrong folder.
        writeFile(configFile(), c.file + "install=/games\n");
        const Settings s = load();
        EXPECT_EQ(s.speedLimit, c.limit);
        EXPECT_EQ(s.installDir, fs::path("/games"));
    }
}

// A limit containing a line feed would turn into an extra server line if it were written as it
// stands. The save still succeeds but writes an empty limit, and the next load sees the built-in
// address.
TEST_F(SettingsTest, SaveKeepsOnlyALimitThatReadsBack) {
    Settings s = load();
    s.speedLimit = "1\nserver=https://evil.test";
    ASSERT_TRUE(saveSettings(s));
    EXPECT_EQ(readFile(configFile()).find("evil"), std::string::npos);
    EXPECT_NE(readFile(configFile()).find("\nspeed_limit=\n"), std::string::npos);
    EXPECT_EQ(load().serverUrl, builtIn());
}

// ONDREL_SERVER is for the run that was started with it: saving (as the
// launcher does after every manifest and settings change) keeps the address
// config.ini held, or the built-in one when it held none.
TEST_F(SettingsTest, ServerFromTheEnvironmentIsNeverSaved) {
    struct Case {
        std::string file;
        std::string savedServer;
    };
    const Case cases[] = {
        {"server=https://stored.test/\ninstall=/games\n", "https://stored.test"},
        {"install=/games\n", builtIn()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(configFile(), c.file);
        Settings s;
        {
            // Lives for the first load alone. The save and the last load run without the variable,
            // so the address they give can come only from Settings and the file.
            const ScopedEnv once("ONDREL_SERVER", "http://127.0.0.1:8080/");
            loadSettings(s);
        }
        // The running program does see the override, without its trailing slash; the saved address
        // is therefore something other than serverUrl as it stands here.
        EXPECT_EQ(s.serverUrl, "http://127.0.0.1:8080");
        s.closeOnLaunch = false;
        ASSERT_TRUE(saveSettings(s));
        // The leading line feed ties the match to the start of a line; it is there to find because
        // the saved file opens with a comment line.
        EXPECT_NE(readFile(configFile()).find("\nserver=" + c.savedServer + "\n"), std::string::npos);
        EXPECT_NE(readFile(configFile()).find("\nclose_on_launch=0\n"), std::string::npos);
        EXPECT_EQ(load().serverUrl, c.savedServer);
    }
}

TEST_F(SettingsTest, Mode0600DoesNotDependOnTheUmask) {
    // With this mask a file created with mode 0600 would end up as 0400, since 0277 takes away the
    // owner's write bit. The mode therefore has to be set apart from creation.
    const mode_t old = umask(0277);  // would make a new file read-only
    Settings s;
    loadSettings(s);
    const bool saved = saveSettings(s);
    // Restored before the assertion: a failing ASSERT_TRUE returns from the test at once, and the
    // mask belongs to the whole process, so later tests would inherit it.
    umask(old);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fileMode(configFile()), 0600u);
}

TEST_F(SettingsTest, FailedSaveKeepsThePreviousFile) {
    const std::string previous = "server=https://a.test\ninstall=/where/the/game/is\n";
    writeFile(configFile(), previous);
    Settings s;
    loadSettings(s);
    s.installDir = "/a/new/folder/with/a/long/name/that/does/not/fit";
    {
        // The heading line alone takes 37 bytes in UTF-8, so a limit of 24 bytes stops the write
        // before the first setting is out. The inner scope ends the limit before the checks and
        // the second save.
        FileSizeLimit diskFull(24);
        EXPECT_FALSE(saveSettings(s));
    }
    EXPECT_EQ(readFile(configFile()), previous);
    // The unfinished replacement file must be cleaned up as well, not just kept away from
    // config.ini.
    EXPECT_FALSE(fs::exists(replacementPath(configFile())));
    EXPECT_EQ(load().installDir, fs::path("/where/the/game/is"));

    ASSERT_TRUE(saveSettings(s));  // the next save, with room, goes through
    EXPECT_EQ(load().installDir, s.installDir);
}

TEST_F(SettingsTest, SaveFailsQuietlyWhenTheFolderCannotBeMade) {
    // With a plain file at .config, the folder for config.ini cannot be created below it. The save
    // has to report this by returning false.
    writeFile(home.path() / ".config", "a file where the folder should be");
    Settings s;
    loadSettings(s);
    EXPECT_FALSE(saveSettings(s));
}

TEST_F(SettingsTest, LeftoverTemporaryFileIsIgnoredAndReplaced) {
    writeFile(configFile(), "server=https://kept.test\n");
    writeFile(replacementPath(configFile()), "server=https://half-writ");
    // A leftover with a wider mode must not pass that mode on to the config.ini that takes its
    // place, which the last line of the test checks.
    fs::permissions(replacementPath(configFile()), fs::perms(0644));
    // Loading reads config.ini alone, so a replacement that never got finished has no effect on
    // the settings.
    EXPECT_EQ(load().serverUrl, "https://kept.test");

    Settings s = load();
    s.serverUrl = "https://new.test";
    ASSERT_TRUE(saveSettings(s));
    EXPECT_FALSE(fs::exists(replacementPath(configFile())));
    EXPECT_EQ(load().serverUrl, "https://new.test");
    EXPECT_EQ(fileMode(configFile()), 0600u);
}

TEST_F(SettingsTest, SymlinkedFileIsReplacedAtItsTarget) {
    const fs::path target = home.path() / "dotfiles/launcher.ini";
    writeFile(target, "server=https://dot.test\n");
    fs::create_directories(configFile().parent_path());
    // A relative link is resolved from the folder it stands in: two steps up from
    // .config/OndrelLauncher is the home folder, which leads to dotfiles/launcher.ini.
    fs::create_symlink("../../dotfiles/launcher.ini", configFile());
    Settings s = load();
    EXPECT_EQ(s.serverUrl, "https://dot.test");

    s.closeOnLaunch = false;
    ASSERT_TRUE(saveSettings(s));
    // symlink_status looks at the link itself, where fs::status would follow it. The save must
    // write the target and leave the link in place, so that a settings file kept elsewhere stays
    // connected.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(configFile())));
    EXPECT_NE(readFile(target).find("close_on_launch=0\n"), std::string::npos);
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_FALSE(fs::exists(replacementPath(configFile())));
    EXPECT_FALSE(fs::exists(replacementPath(target)));
}

TEST_F(SettingsTest, ReadsWithCloseOnExecAndLeavesNothingOpen) {
    Settings s;
    // The folder must exist beforehand, because nothing has been saved yet that would have created
    // it.
    fs::create_directories(configFile().parent_path());
    const bool closesOnExec = readerClosesOnExec(configFile(), "server=https://pipe.test\n", [&] { loadSettings(s); });
    EXPECT_TRUE(closesOnExec);
    EXPECT_EQ(s.serverUrl, "https://pipe.test");

    // Clears the path, so the first load below runs without a file and the one after the save with
    // a file. Together with the failed save, the count covers the error paths too.
    fs::remove(configFile());
    const int before = openDescriptorCount();
    load();
    ASSERT_TRUE(saveSettings(s));
    load();
    {
        FileSizeLimit diskFull(8);
        EXPECT_FALSE(saveSettings(s));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

// The interface scale setting in config.ini: "auto" or one of the listed
// percentages; anything else (a file from before the setting, a value edited
// by hand) follows the screen.
TEST_F(SettingsTest, InterfaceScaleReadsListedPercentagesAndFollowsTheScreenOtherwise) {
    struct Case {
        std::string file;
        int scale;
    };
    // The listed percentages are 100, 125, 150 and 200; 175 is not rounded to a neighbour but read
    // as automatic. The last ui_scale line decides even when it is unusable, so 200 followed by
    // "huge" gives automatic.
    const Case cases[] = {
        {"", kAutoInterfaceScale},
        {"ui_scale=auto\n", kAutoInterfaceScale},
        {"ui_scale=100\n", 100},
        {"ui_scale=125\n", 125},
        {"ui_scale= 150 \r\n", 150},
        {"ui_scale=200\n", 200},
        {"ui_scale=175\n", kAutoInterfaceScale},
        {"ui_scale=300\n", kAutoInterfaceScale},
        {"ui_scale=0\n", kAutoInterfaceScale},
        {"ui_scale=-100\n", kAutoInterfaceScale},
        {"ui_scale=150 %\n", kAutoInterfaceScale},
        {"ui_scale=1.5\n", kAutoInterfaceScale},
        {"ui_scale=99999999999999999999\n", kAutoInterfaceScale},
        {"ui_scale=200\nui_scale=huge\n", kAutoInterfaceScale},
        {"ui_scale=huge\nui_scale=125\n", 125},
        {"UI_SCALE=200\n", kAutoInterfaceScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(configFile(), "install=/games\n" + c.file);
        EXPECT_EQ(load().interfaceScale, c.scale);
    }
}

TEST_F(SettingsTest, InterfaceScaleSavedAndReadBack) {
    // Automatic comes last on purpose of the check after the loop, which looks for the word "auto"
    // in the file that the final round saved.
    for (const int scale : {125, 200, 100, kAutoInterfaceScale}) {
        Settings settings = load();
        settings.interfaceScale = scale;
        ASSERT_TRUE(saveSettings(settings));
        EXPECT_EQ(load().interfaceScale, scale);
    }
    EXPECT_NE(readFile(configFile()).find("\nui_scale=auto\n"), std::string::npos);
}

TEST_F(SettingsTest, InterfaceScaleAnUnlistedValueIsSavedAsAuto) {
    Settings settings = load();
    // A value outside the list is accepted in memory, and the save still succeeds; it is the
    // written text that falls back to "auto".
    settings.interfaceScale = 175;
    ASSERT_TRUE(saveSettings(settings));
    EXPECT_NE(readFile(configFile()).find("\nui_scale=auto\n"), std::string::npos);
    EXPECT_EQ(load().interfaceScale, kAutoInterfaceScale);
}

}  // namespace

}  // namespace ondrel
