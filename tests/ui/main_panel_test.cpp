// The main panel drawn headless from crafted views: the texts each state
// shows (read back from the draw lists with their fonts, colours and
// positions), and clicks that reach the controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/update/verification.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"
#include "tests/ui/panel_env.h"
#include "ui/format.h"
#include "ui/palette.h"
#include "ui/server_name.h"

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Left edge of the panel's column. Expected x positions are written as offsets from it, so they
// hold wherever the panel is placed in the window.
constexpr float kX = PanelFrame::kPanelX;

// A progress bar's border (the footer's support button has one too, lower down).
bool columnHasOutline(const std::vector<DrawnQuad>& quads) {
    for (const DrawnQuad& q : quadsOfColour(quads, palette::outline)) {
        // The footer starts at y 548. A quad that ends above that line belongs to the column,
        // while the support button's border lies at 548 and below and must not count as a bar.
        if (q.max.y < 548) return true;
    }
    return false;
}

TEST(ServerDisplayName, ShowsWhatFollowsTheFirstSchemeSeparator) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://games.example:8443/launcher/v2", "games.example:8443/launcher/v2"},
        {"http://127.0.0.1:8080", "127.0.0.1:8080"},
        {"host:8080", "host:8080"},
        {"a://b://c", "b://c"},
        {"x://", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(serverDisplayName(c.url), c.shown) << c.url;
}

// The footer must not depend on the state, so the same address and positions are checked for six
// states, each with a fresh view and its own frame.
TEST_F(PanelTest, FooterShowsServerNameAndSupportInEveryState) {
    for (LauncherState s : {LauncherState::Connecting, LauncherState::Verifying, LauncherState::Ready,
                            LauncherState::NeedsDownload, LauncherState::Downloading, LauncherState::Error}) {
        LauncherView v = makeView(s);
        v.serverUrl = "https://games.example:8443/launcher";
        panel.frame(commands, v);
        const DrawnText* footer = panel.find("Сервер: games.example:8443/launcher");
        ASSERT_NE(footer, nullptr) << static_cast<int>(s);
        EXPECT_EQ(footer->pos.x, kX);
        EXPECT_EQ(footer->pos.y, 548.0f);
        EXPECT_EQ(footer->font, panel.ui.fonts().small);
        EXPECT_EQ(footer->colour, palette::mutedText);
        const DrawnText* support = panel.find("Поддержка");
        ASSERT_NE(support, nullptr);
        // Centred in the 150 × 36 button whose right edge meets the panel's.
        EXPECT_NEAR(support->pos.x + support->size.x / 2, kX + PanelFrame::kPanelWidth - 75, 1.0f);
        // Half of the button's 36 added to its top gives 566. The tolerance of one pixel leaves
        // room for rounding when the text is centred.
        EXPECT_NEAR(support->pos.y + support->size.y / 2, 548 + 18, 1.0f);
    }
}

TEST_F(PanelTest, FooterWithSchemeOnlyAddressEndsAfterTheColon) {
    LauncherView v = makeView(LauncherState::Connecting);
    v.serverUrl = "x://";
    panel.frame(commands, v);
    EXPECT_NE(panel.find("Сервер:"), nullptr);
    EXPECT_FALSE(panel.contains("x:/"));
}

TEST_F(PanelTest, ConnectingShowsSpinnerText) {
    panel.frame(commands, makeView(LauncherState::Connecting));
    const DrawnText* t = panel.find("Связываемся с сервером...");
    ASSERT_NE(t, nullptr);
    // Spinner 16 high at y 56, gap 14, each with the item spacing of 10.
    EXPECT_EQ(t->pos.y, 56.0f + 16 + 10 + 14 + 10);
    EXPECT_EQ(t->colour, palette::secondaryText);
    EXPECT_EQ(t->font, panel.ui.fonts().regular);
}

// The two texts weigh the flags in a different order. The status looks at installed first and at
// interrupted only for an installed game; the button looks at interrupted first and at installed
// only when nothing was broken off. The fourth row is where the two orders part.
TEST_F(PanelTest, NeedsDownloadStatusAndButtonFollowTheirOwnRules) {
    struct Case {
        bool installed;
        bool interrupted;
        const char* status;
        const char* button;
    };
    const Case cases[] = {
        {false, false, "Игра ещё не установлена", "Установить"},
        {true, false, "Доступно обновление", "Обновить"},
        {true, true, "Загрузка не завершена", "Продолжить загрузку"},
        // An interrupted first installation: not installed, but continued.
        {false, true, "Игра ещё не установлена", "Продолжить загрузку"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " / " + c.button);
        LauncherView v = makeView(LauncherState::NeedsDownload);
        v.installed = c.installed;
        v.interrupted = c.interrupted;
        // Sizes are shown in steps of 1024: 1610612736 is 1.5 × 1024³ and 85899345920 is 80 ×
        // 1024³, which gives the "1.5 ГБ" and "80.0 ГБ" expected below.
        v.pendingBytes = 1610612736;
        v.pendingFiles = 7;
        v.freeBytes = 85899345920;
        panel.frame(commands, v);

        const DrawnText* status = panel.find(c.status);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->pos.y, 146.0f);
        EXPECT_EQ(status->colour, palette::text);
        const DrawnText* need = panel.find("Нужно скачать 1.5 ГБ (7 файлов), свободно на диске 80.0 ГБ");
        ASSERT_NE(need, nullptr);
        EXPECT_EQ(need->font, panel.ui.fonts().small);
        const DrawnText* button = panel.find(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->font, panel.ui.fonts().bold);
        EXPECT_EQ(button->colour, palette::accentInk);
        // The main button spans y 225 to 289, so its middle is 257. The notice test further down
        // counts on from the same lower edge.
        EXPECT_NEAR(button->pos.y + button->size.y / 2, 225 + 32, 1.0f);
        // Finding the right label is not enough: the other two must be missing, or a panel that
        // drew several buttons at once would pass.
        for (const char* other : {"Установить", "Обновить", "Продолжить загрузку"}) {
            if (std::string(other) != c.button) {
                EXPECT_EQ(panel.find(other), nullptr) << other;
            }
        }
        // A pending download takes the place of starting the game, while checking the files and
        // the settings stay within reach.
        EXPECT_EQ(panel.find("Играть"), nullptr);
        EXPECT_NE(panel.find("Проверить файлы"), nullptr);
        EXPECT_NE(panel.find("Настройки"), nullptr);
    }
}

TEST_F(PanelTest, ReadyCardLaysOutNameStatusAndFileLine) {
    LauncherView v = makeView(LauncherState::Ready);
    v.fileCount = 123;
    // 5492165909 / 1024³ is about 5.115, shown with one decimal as "5.1 ГБ".
    v.totalBytes = 5492165909;
    v.gameFolder = "/home/u/Games/slug";
    panel.frame(commands, v);

    const DrawnText* label = panel.find("Игра");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos.x, kX);
    EXPECT_EQ(label->pos.y, 56.0f);
    const DrawnText* name = panel.find("Ondrel Quest");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->font, panel.ui.fonts().title);
    EXPECT_EQ(name->pos.y, 80.0f);
    const DrawnText* status = panel.find("Установлена последняя версия");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->colour, palette::accent);
    EXPECT_EQ(status->pos.y, 146.0f);
    const DrawnText* files = panel.find("123 файлов, 5.1 ГБ  |  /home/u/Games/slug");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->colour, palette::mutedText);
    EXPECT_EQ(files->pos.y, 173.0f);
    EXPECT_NE(panel.find("Играть"), nullptr);
    // No message: no notice.
    EXPECT_TRUE(quadsOfColour(panel.quads(), palette::alert).empty());
}

TEST_F(PanelTest, MessageInGameCardShowsAsNoticeUnderTheButton) {
    LauncherView v = makeView(LauncherState::Ready);
    // The view carries the kind of failure and its details, not a finished sentence. The panel
    // words it when drawing, here by appending the path.
    v.failure = Failure{.kind = FailureKind::LaunchProgramMissing, .path = "bin/game"};
    panel.frame(commands, v);
    const DrawnText* notice = panel.find("Не найден файл запуска: bin/game");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, palette::alertText);
    // Button ends at 289; spacing 10, gap 4, spacing 10, then 12 inside the box.
    EXPECT_EQ(notice->pos.y, 289.0f + 10 + 4 + 10 + 12);
    // The text sits 20 pixels inside the notice box, whose left edge is the panel's.
    EXPECT_EQ(notice->pos.x, kX + 20);
}

// Rules behind the line: the percentage and the remaining time drop their fractions, a pending
// size of zero gives 0% instead of a division by zero, and a time is estimated only for a speed
// above 1 byte per second. The percentage is not held at 100, but it must not overflow an int.
TEST_F(PanelTest, DownloadingStatisticsLine) {
    struct Case {
        uint64_t done;
        uint64_t pending;
        double speed;
        const char* line;
    };
    // Second row: 1000 of 500000 is 0.2%, shown as 0%; 499000 bytes left at 100 per second are
    // 4990 s, or 1:23:10. Third row: 1073741824 bytes left at 2621440 per second are 409.6 s, cut
    // to 409, or 6:49, with no hours part. The size 1000 stays in bytes because it is below 1024.
    // In the last row UINT64_MAX comes to 2²⁴ ТБ, the largest unit used here.
    const Case cases[] = {
        {0, 0, 0.5, "0%   0 Б / 0 Б   0 Б/с   осталось --:--"},
        {1000, 500000, 100.0, "0%   1000 Б / 488.3 КБ   100 Б/с   осталось 1:23:10"},
        {536870912, 1610612736, 2621440.0, "33%   512.0 МБ / 1.5 ГБ   2.5 МБ/с   осталось 6:49"},
        // A speed of exactly 1 is no estimate yet.
        {10, 100, 1.0, "10%   10 Б / 100 Б   1 Б/с   осталось --:--"},
        // More received than announced: nothing remains.
        {200, 100, 50.0, "200%   200 Б / 100 Б   50 Б/с   осталось 0:00"},
        // Far more than announced: the percentage stops at the largest int.
        {UINT64_MAX, 1, 0.0, "2147483647%   16777216.0 ТБ / 1 Б   0 Б/с   осталось --:--"},
    };
    for (const Case& c : cases) {
        LauncherView v = makeView(LauncherState::Downloading);
        v.downloadedBytes = c.done;
        v.pendingBytes = c.pending;
        v.speed = c.speed;
        v.currentFile = "data/level1.pak";
        panel.frame(commands, v);
        const DrawnText* line = panel.find(c.line);
        ASSERT_NE(line, nullptr) << c.line;
        EXPECT_EQ(line->colour, palette::secondaryText);
        EXPECT_EQ(line->font, panel.ui.fonts().regular);
        // "Загрузка" 14 + title 40 + gap 18 + bar 34 + gap 4, each followed by 10.
        EXPECT_EQ(line->pos.y, 56.0f + 24 + 50 + 28 + 44 + 14);
    }
}

// With a pending size of zero the lit share has no meaningful value, and the bar must then light
// nothing while the rest of the screen is still drawn.
TEST_F(PanelTest, DownloadingViewWithNothingPendingHasAnEmptyBar) {
    LauncherView v = makeView(LauncherState::Downloading);
    v.speed = 0.5;
    panel.frame(commands, v);
    const std::vector<DrawnQuad> quads = panel.quads();
    // The bar's well is there, no segment of it is lit.
    EXPECT_FALSE(quadsAt(quads, ImVec2(kX, 158), ImVec2(kX + 532, 192)).empty());
    // The accent colour may appear elsewhere on the screen, so only quads lying wholly within the
    // bar's height, 158 to 192, count as lit segments.
    for (const DrawnQuad& q : quadsOfColour(quads, palette::accent)) {
        EXPECT_FALSE(q.min.y >= 158 && q.max.y <= 192) << q.min.x << "," << q.min.y;
    }
    EXPECT_NE(panel.find("Загрузка"), nullptr);
    EXPECT_NE(panel.find("Пауза"), nullptr);
    EXPECT_TRUE(panel.contains("Загруженное сохранится"));
}

TEST_F(PanelTest, DownloadingShowsFileAndPauseHintBesideTheButton) {
    LauncherView v = makeView(LauncherState::Downloading);
    v.pendingBytes = 1000;
    v.downloadedBytes = 500;
    v.currentFile = "data/level1.pak";
    panel.frame(commands, v);
    const DrawnText* file = panel.find("data/level1.pak");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->pos.y, 243.0f);
    // Half of 47 segments, taken away from zero.
    int lit = 0;
    // Segments are inset by 6 pixels in the bar's 158 to 192, so they run from 164 to 186;
    // matching both edges keeps other accent quads out of the count. Half of 47 is 23.5, which
    // rounds to 24.
    for (const DrawnQuad& q : quadsOfColour(panel.quads(), palette::accent)) lit += q.min.y == 164 && q.max.y == 186;
    EXPECT_EQ(lit, 24);
    // The hint starts beside the 160-pixel button, 12 lower, and wraps before the panel's edge.
    bool sawHint = false;
    for (const DrawnText& t : panel.texts()) {
        // The small muted font is also used above the button, for instance by texts of the card,
        // hence the lower bound of 295, the button's top. The footer's server line passes this
        // filter too and has to respect the same right edge.
        if (t.font != panel.ui.fonts().small || t.colour != palette::mutedText || t.pos.y < 295) continue;
        if (t.pos.y == 295.0f + 12) {
            // The button's 160 pixels plus the item spacing of 10 put the hint's first line at
            // 170.
            EXPECT_EQ(t.pos.x, kX + 160 + 10);
            sawHint = true;
        }
        // 352 is the width left for the wrapped hint; half a pixel is allowed for fractional text
        // widths.
        EXPECT_LE(t.pos.x + t.size.x, kX + 170 + 352 + 0.5f) << t.text;
    }
    // Without this the loop would pass on a frame that drew no hint at all.
    EXPECT_TRUE(sawHint);
}

// The view names a current file from the start, yet at fraction 0.0 neither the name nor the bar
// may appear. The fraction decides, not whether a name is present.
TEST_F(PanelTest, VerifyingShowsBarAndFileOnlyOnceHashingHasBegun) {
    LauncherView v = makeView(LauncherState::Verifying);
    v.currentFile = "data/level1.pak";
    v.verifyFraction = 0.0;
    panel.frame(commands, v);
    EXPECT_NE(panel.find("Проверяем файлы"), nullptr);
    EXPECT_TRUE(panel.showsParagraph("Сверяем файлы с версией на сервере. Это нужно только когда что-то изменилось."));
    EXPECT_FALSE(panel.contains("data/level1.pak"));
    EXPECT_FALSE(columnHasOutline(panel.quads()));

    // The same panel draws again from the changed view, so the bar and the file have to appear on
    // the very next frame.
    v.verifyFraction = 0.25;
    panel.frame(commands, v);
    const DrawnText* file = panel.find("data/level1.pak");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->font, panel.ui.fonts().small);
    EXPECT_TRUE(columnHasOutline(panel.quads()));
}

// A view in the error state without a failure set still has to say something, hence the fallback.
// Once a failure is given, its own text replaces the fallback rather than joining it.
TEST_F(PanelTest, ErrorShowsMessageOrFallback) {
    LauncherView v = makeView(LauncherState::Error);
    panel.frame(commands, v);
    const DrawnText* heading = panel.find("Не получилось");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->font, panel.ui.fonts().bold);
    const DrawnText* fallback = panel.find("Неизвестная ошибка");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->colour, palette::alertText);
    EXPECT_NE(panel.find("Повторить"), nullptr);
    EXPECT_EQ(panel.find("Играть"), nullptr) << "nothing to start after a failure";

    v.failure = Failure{.kind = FailureKind::ServerStatus, .status = 503};
    panel.frame(commands, v);
    EXPECT_NE(panel.find("Сервер ответил кодом 503"), nullptr);
    EXPECT_EQ(panel.find("Неизвестная ошибка"), nullptr);
}

// Clicks go in through the IO at the laid-out positions.

// A controller started against a test server that serves `m` (files from
// `files`), installing under the test's home.
class ServedPanelTest : public PanelTest {
protected:
    // The prefix is answered from the folder itself, so files that a test writes there later,
    // after this constructor has run, are served as well.
    ServedPanelTest() { server.answerPrefix(kDownloadPrefix, Answer::folder(files.path())); }

    // Returns once the start-up check has ended, so the caller can act on a settled state. The
    // launcher stays owned by the fixture.
    Launcher& started(const GameManifest& m) {
        Launcher& l = starting(m);
        settle(l);
        return l;
    }

    // As started(), without waiting for the start-up check to end.
    Launcher& starting(const GameManifest& m) {
        // The manifest has to be in place before autoStart(), which begins by asking the server
        // for it.
        server.answer(kManifestPath, Answer::text(manifestJson(m)));
        Settings settings;
        settings.serverUrl = server.url();
        settings.installDir = home.path() / "Games";
        LauncherHooks hooks = uncheckedHooks();
        // Waits that the launcher takes from this hook last no time, so the tests are not held up
        // by them.
        hooks.waitTime = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
        // Reports 2⁴⁰ free bytes whatever the disk holds, so the outcome does not depend on the
        // machine running the test.
        hooks.availableSpace = [](const fs::path&) -> std::optional<uint64_t> { return 1ull << 40; };
        // A second call in the same test builds the new launcher first and then destroys the old
        // one, which leaves references returned earlier dangling. Fetch the reference again after
        // each call.
        served = std::make_unique<Launcher>(settings, hooks);
        served->autoStart();
        return *served;
    }

    // A game of one 3 MB file fetched at 300 kB/s: a download that runs for a while.
    Launcher& downloading() {
        const std::string content(3000000, 'q');
        writeFile(files.path() / "data/a.bin", content);
        Sha256 hash;
        hash.update(content.data(), content.size());
        // The check settles at full speed; the rate limit follows only afterwards, so that it
        // slows the download alone. 3000000 bytes at 300000 per second last about 10 seconds,
        // enough for a test to act in the middle.
        Launcher& l = started(game({{"data/a.bin", content.size(), hash.finishHex()}}));
        server.setRateLimit(300000);
        l.startDownload();
        // Waits for the first bytes, so callers know the transfer is really under way. It is
        // EXPECT because ASSERT needs a function that returns void.
        EXPECT_TRUE(waitFor([&] { return l.snapshot().downloadedBytes > 0; }));
        return l;
    }

    // The total is summed from the entries so that the manifest agrees with itself. The entries
    // keep their order, which matters to tests that compare indices reported by verification.
    static GameManifest game(std::vector<FileEntry> entries) {
        GameManifest m;
        m.slug = "quest";
        m.name = "Ondrel Quest";
        for (FileEntry& e : entries) {
            m.totalSize += e.size;
            m.files.push_back(std::move(e));
        }
        return m;
    }

    // Has to match the install folder set in starting() and the slug set in game(), since the
    // launcher installs under both.
    fs::path gameFile(const std::string& rel) const { return home.path() / "Games" / "quest" / rel; }

    // Declared before the server and therefore destroyed after it, so the folder exists for as
    // long as the server can read from it.
    TempDir files;
    TestServer server;
    std::unique_ptr<Launcher> served;  // last: goes before the server
};

TEST_F(ServedPanelTest, PauseStopsTheRunningDownload) {
    Launcher& l = downloading();
    // The view is crafted, but the click goes to the real launcher: the drawn figures need not
    // match the transfer for the button to work.
    LauncherView v = makeView(LauncherState::Downloading);
    v.pendingBytes = 1000;
    panel.frame(l, v);
    // The download must still be running at the moment of the click, or the state reached
    // afterwards would say nothing about the pause.
    ASSERT_EQ(stateOf(l), LauncherState::Downloading);
    ASSERT_TRUE(panel.clickText(l, v, "Пауза"));
    EXPECT_EQ(settle(l), LauncherState::NeedsDownload);
    // This flag is what turns the next screen's button into "Продолжить загрузку".
    EXPECT_TRUE(l.snapshot().interrupted);
}

TEST_F(PanelTest, ClickBesideAButtonDoesNothing) {
    LauncherView v = makeView(LauncherState::Downloading);
    panel.frame(commands, v);
    const std::optional<ImRect> pause = panel.button("Пауза");
    ASSERT_TRUE(pause);
    // The gap beside the button is 10 pixels wide, so 5 lands in its middle, clear of both
    // neighbours.
    panel.click(commands, v, ImVec2(pause->Max.x + 5, pause->GetCenter().y));  // in the gap right of it
    // Nothing under the pointer took the click: no item was hovered there.
    EXPECT_EQ(panel.imgui.context()->HoveredIdPreviousFrame, 0u);
    EXPECT_TRUE(commands.calls.empty());
}

// Each screen's buttons call their commands, and nothing else.
TEST_F(PanelTest, ButtonsCallTheirCommands) {
    struct Case {
        LauncherState state;
        bool installed;
        bool interrupted;
        const char* label;
        const char* call;
        bool playInstalled = false;  // an expired release accepted before: its installed game
    };
    // Two rows share the error screen with playInstalled set: starting the game and trying again
    // are offered side by side. "Проверить файлы" asks for a forced recheck, unlike the plain one
    // that continues a paused check in the next test.
    const Case cases[] = {
        {LauncherState::Ready, true, false, "Играть", "launchGame"},
        {LauncherState::NeedsDownload, false, false, "Установить", "startDownload"},
        {LauncherState::NeedsDownload, true, false, "Обновить", "startDownload"},
        {LauncherState::NeedsDownload, true, true, "Продолжить загрузку", "startDownload"},
        {LauncherState::Ready, true, false, "Проверить файлы", "recheck force"},
        {LauncherState::NeedsDownload, false, false, "Проверить файлы", "recheck force"},
        {LauncherState::Downloading, false, false, "Пауза", "pause"},
        {LauncherState::Error, false, false, "Повторить", "retry"},
        {LauncherState::Error, true, false, "Играть", "launchGame", true},
        {LauncherState::Error, true, false, "Повторить", "retry", true},
        // The footer's button on every screen: the link opens through the controller.
        {LauncherState::Ready, true, false, "Поддержка", "openSupport"},
        {LauncherState::Downloading, false, false, "Поддержка", "openSupport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The recorder is shared by all rows. Emptied here, it can be compared below with a list
        // of exactly one call, which also rules out a click that fires twice.
        commands.calls.clear();
        LauncherView v = makeView(c.state);
        v.installed = c.installed;
        v.interrupted = c.interrupted;
        v.playInstalled = c.playInstalled;
        v.failure =
            c.state == LauncherState::Error ? Failure{.kind = FailureKind::ServerStatus, .status = 503} : Failure{};
        // The pointer away first: a button that appears under it takes no click at once.
        panel.imgui.mouseMove(ImVec2(1, 1));
        panel.frame(commands, v);
        ASSERT_TRUE(panel.clickText(commands, v, c.label));
        EXPECT_EQ(commands.calls, std::vector<std::string>{c.call});
    }
}

// The checking screen offers its button once reading has begun, and the
// button pauses a running check or continues a paused one.
TEST_F(PanelTest, TheCheckingScreenButtonPausesOrContinues) {
    struct Case {
        double fraction;
        bool paused;
        const char* label;  // null: no button
        const char* call;
    };
    // The button appears when the fraction is above zero or the check is paused. The last row pins
    // the second half: a check paused before any reading must still offer a way to continue.
    const Case cases[] = {
        {0.0, false, nullptr, nullptr},
        {0.25, false, "Пауза", "pause"},
        {0.25, true, "Продолжить проверку", "recheck"},
        {0.0, true, "Продолжить проверку", "recheck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fraction) + (c.paused ? " paused" : ""));
        commands.calls.clear();
        LauncherView v = makeView(LauncherState::Verifying);
        v.verifyFraction = c.fraction;
        v.checkPaused = c.paused;
        panel.imgui.mouseMove(ImVec2(1, 1));
        panel.frame(commands, v);
        EXPECT_EQ(panel.showsParagraph("Проверка приостановлена. Уже проверенное не придётся проверять заново."),
                  c.paused);
        // Both labels have to be absent, and the row ends here because there is nothing to click.
        if (!c.label) {
            EXPECT_FALSE(panel.button("Пауза"));
            EXPECT_FALSE(panel.button("Продолжить проверку"));
            continue;
        }
        ASSERT_TRUE(panel.clickText(commands, v, c.label));
        EXPECT_EQ(commands.calls, std::vector<std::string>{c.call});
    }
}

// A long check can be paused from the checking screen once reading has
// begun, and goes on from there.
TEST_F(ServedPanelTest, TheCheckingScreenPausesTheCheckAndGoesOn) {
    // A changed 8 MiB file whose block index (128 blocks) arrives slowly:
    // the check waits a few seconds on it.
    const std::string older = randomBytes(8u << 20, 1);
    std::string newer = older;
    // Inverting every bit guarantees a different byte. With 128 blocks in 8 MiB a block is 64 KiB,
    // so byte 1000 changes only the first one.
    newer[1000] = static_cast<char>(~newer[1000]);
    // The older copy goes straight into the game folder, as if installed before, while the server
    // offers the newer one.
    writeFile(gameFile("data/a.bin"), older);
    writeFile(files.path() / "data/a.bin", newer);
    Sha256 hash;
    hash.update(newer.data(), newer.size());
    FileEntry entry{.path = "data/a.bin", .size = newer.size(), .sha256 = hash.finishHex()};
    entry.blocks = "idx/" + entry.sha256;
    const std::string index = kBlocksPrefix + entry.blocks;
    server.answer(index, Answer::text(blockIndexBytesOf(newer)));
    // Set before the start, unlike in downloading(), because here it is the check itself that has
    // to be slow.
    server.setRateLimit(400);
    // starting() and not started(): waiting for the check to settle would leave nothing to pause.
    Launcher& l = starting(game({entry}));
    // Once the index has been asked for, the check is known to be waiting on the slow answer, so
    // the pause lands in the middle of it.
    ASSERT_TRUE(waitFor([&] { return server.requestCount(index) == 1; }));

    LauncherView v = l.snapshot();
    panel.frame(l, v);
    ASSERT_TRUE(panel.clickText(l, v, "Пауза"));
    // Read right after the click without waiting: the pause has to show in the snapshot at once,
    // and the state stays Verifying instead of moving on.
    v = l.snapshot();
    EXPECT_EQ(v.state, LauncherState::Verifying);
    ASSERT_TRUE(v.checkPaused);
    panel.frame(l, v);
    EXPECT_TRUE(panel.showsParagraph("Проверка приостановлена. Уже проверенное не придётся проверять заново."));

    // Lifts the limit before continuing, so the index arrives quickly the second time.
    server.setRateLimit(0);
    ASSERT_TRUE(panel.clickText(l, v, "Продолжить проверку"));
    EXPECT_EQ(settle(l), LauncherState::NeedsDownload) << messageOf(l);
    EXPECT_FALSE(l.snapshot().checkPaused);
    // The pause cut off the first request for the index, so continuing asks for it again.
    EXPECT_EQ(server.requestCount(index), 2u);
    // The bound is 2 MiB. Fetching the whole file would need 8 MiB, while reusing the unchanged
    // blocks leaves little more than the changed one.
    EXPECT_LT(l.snapshot().pendingBytes, newer.size() / 4) << "planned from the older copy";
}

// After an installation one file changes on the server: verification names
// that file alone with its bytes, the card asks for exactly that, and the run
// fetches that file and nothing else.
TEST_F(ServedPanelTest, OneChangedFileIsAllThatIsAskedForAndFetched) {
    struct Case {
        const char* what;
        std::string path;
        std::string updated;
    };
    // The second row keeps the size at 4000 bytes, so only the hash can tell the versions apart.
    // The third starts from a file of no bytes, which must count as present before it can count as
    // changed.
    const Case cases[] = {
        {"small file, other size", "readme.txt", "new words"},
        {"same size in a subfolder", "data/Уровень 1.pak", std::string(4000, 'z')},
        {"empty file gets contents", "data/empty.dat", std::string(1500, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path gameRoot = home.path() / "Games" / "quest";
        // Rows share one home folder. Removing the game makes each row begin with a full
        // installation instead of what the row before left behind.
        fs::remove_all(gameRoot);
        std::vector<std::pair<std::string, std::string>> contents = {
            {"bin/quest", std::string(20000, 'p')},
            {"readme.txt", "old words, longer"},
            {"data/Уровень 1.pak", std::string(4000, 'a')},
            {"data/empty.dat", ""},
        };
        // Captures the contents by reference, so calling it again after an edit rewrites the
        // served files and returns a manifest with the new sizes and hashes. Entries follow the
        // order of the contents.
        auto publish = [&] {
            std::vector<FileEntry> entries;
            for (const auto& [rel, data] : contents) {
                writeFile(files.path() / rel, data);
                entries.push_back({rel, data.size(), sha256Hex(data)});
            }
            return game(entries);
        };
        Launcher& l = started(publish());
        ASSERT_EQ(stateOf(l), LauncherState::NeedsDownload);
        l.startDownload();
        ASSERT_EQ(settle(l), LauncherState::Ready) << messageOf(l);

        size_t changed = 0;
        for (size_t i = 0; i < contents.size(); ++i) {
            if (contents[i].first == c.path) {
                contents[i].second = c.updated;
                // Verification reports failing files by their index in the manifest, which equals
                // the index here because publish() keeps the order.
                changed = i;
            }
        }
        const GameManifest update = publish();

        // Verification itself: exactly that file and its bytes.
        ProgressSink progress;
        // Stays false throughout, so the token built on it never asks the verification to stop.
        const std::atomic<bool> never{false};
        const VerificationResult found =
            verifyInstallation({gameRoot, update, false}, progress, StopToken(never), LauncherHooks{});
        EXPECT_EQ(found.failing, std::vector<uint64_t>{changed});
        EXPECT_EQ(found.failingBytes, c.updated.size());

        // The controller at its next start-up, and the card drawn from its snapshot.
        server.answer(kManifestPath, Answer::text(manifestJson(update)));
        l.autoStart();
        ASSERT_EQ(settle(l), LauncherState::NeedsDownload);
        const LauncherView v = l.snapshot();
        EXPECT_EQ(v.pendingFiles, 1u);
        EXPECT_EQ(v.pendingBytes, c.updated.size());
        panel.frame(l, v);
        EXPECT_NE(panel.find("Доступно обновление"), nullptr);
        // Built with the panel's own formatter from the snapshot's free space, so the expected
        // text follows whatever number the controller reports.
        const std::string need = "Нужно скачать " + formatBytes(c.updated.size()) + " (1 файлов), свободно на диске " +
                                 formatBytes(v.freeBytes);
        EXPECT_NE(panel.find(need), nullptr) << need;

        // The run asks for that file only.
        const size_t before = server.requests().size();
        l.startDownload();
        ASSERT_EQ(settle(l), LauncherState::Ready) << messageOf(l);
        const std::vector<ServedRequest> log = server.requests();
        std::vector<std::string> fetched;
        for (size_t i = before; i < log.size(); ++i) fetched.push_back(log[i].path);
        EXPECT_EQ(fetched, std::vector<std::string>{downloadPath(c.path)});
        EXPECT_EQ(readFile(gameRoot / c.path), c.updated);
    }
}

TEST_F(PanelTest, SupportOpensTheConfiguredLinkUnchanged) {
    const fs::path bin = home.path() / "bin";
    const fs::path record = home.path() / "opened";
    // The script writes to a temporary name and then renames it, so the record appears only when
    // complete and the wait below cannot read half a link. '%s' adds no newline and leaves the
    // text as it is.
    writeFile(bin / "xdg-open",
              "#!/bin/sh\nprintf '%s' \"$1\" > \"$ONDREL_TEST_RECORD.tmp\"\n"
              "mv \"$ONDREL_TEST_RECORD.tmp\" \"$ONDREL_TEST_RECORD\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The script's folder comes first so that it wins over an installed xdg-open; the system
    // folders remain because the script needs mv.
    const std::string searchPath = bin.string() + ":/usr/bin:/bin";
    ScopedEnv path{"PATH", searchPath.c_str()};
    ScopedEnv recordEnv{"ONDREL_TEST_RECORD", record.c_str()};

    // The panel asks the controller, which opens the link of its settings.
    Settings settings;
    settings.installDir = home.path() / "Games";
    // The space, "?" and "&" are there on purpose: a shell or a re-encoding step on the way would
    // split or alter them.
    settings.supportLink = "https://example.org/help?topic=a b&x=1";
    Launcher l(settings, uncheckedHooks());
    LauncherView v = makeView(LauncherState::Connecting);
    // A crafted view does not know the launcher's settings, so the link is copied over from its
    // snapshot.
    v.supportLink = l.snapshot().supportLink;
    panel.frame(l, v);
    ASSERT_TRUE(panel.clickText(l, v, "Поддержка"));
    // The link is opened by a separate process, so its record may appear some time after the click
    // returns.
    ASSERT_TRUE(waitFor([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "https://example.org/help?topic=a b&x=1");
}

}  // namespace

}  // namespace ondrel
