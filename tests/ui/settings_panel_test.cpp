// The settings panel inside the game card, and the column that scrolls
// instead of running into the footer when the panel is open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/ui/panel_env.h"
#include "ui/palette.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCheckbox = "Закрывать лаунчер после запуска игры";
constexpr float kFooterY = 548.0f;
constexpr float kColumnBottom = 542.0f;   // the column's clip edge, a clear band above the footer
constexpr float kLastRowBottom = 538.0f;  // scrolled to its end, it ends one item spacing above

class SettingsPanelTest : public PanelTest {
protected:
    void open(const LauncherView& v) {
        // Scrolling follows the content of the frame before: two frames settle it.
        panel.frame(launcher, v);
        panel.frame(launcher, v);
        ASSERT_TRUE(panel.clickText(launcher, v, "Настройки"));
        ASSERT_TRUE(panel.ui.settingsOpen);
        panel.frame(launcher, v);
    }

    // The column's texts stay between its top and the footer; the footer is
    // drawn whole below them.
    void expectColumnClearOfFooter() const {
        for (const DrawnText& t : panel.texts()) {
            if (t.inRootList) continue;
            EXPECT_GE(t.clip.y, 56.0f) << t.text;
            EXPECT_LE(t.clip.w, kColumnBottom) << t.text;
        }
        const DrawnText* footer = panel.find("Сервер: 127.0.0.1");
        ASSERT_NE(footer, nullptr);
        EXPECT_TRUE(footer->inRootList);
        EXPECT_EQ(footer->pos.y, kFooterY);
    }

    // Drawn and not cut by the column's clip rectangle.
    static void expectFullyVisible(const DrawnText* t) {
        ASSERT_NE(t, nullptr);
        EXPECT_GE(t->pos.y, t->clip.y) << t->text;
        EXPECT_LE(t->pos.y + t->size.y, t->clip.w) << t->text;
        EXPECT_LE(t->pos.y + t->size.y, kLastRowBottom) << t->text;
    }

    // The game card with the controller's settings, as its snapshot has them.
    LauncherView readyView() {
        LauncherView v = makeView(LauncherState::Ready);
        v.serverUrl = "http://127.0.0.1";
        const LauncherView current = launcher.snapshot();
        v.installDir = current.installDir;
        v.closeOnLaunch = current.closeOnLaunch;
        v.speedLimit = current.speedLimit;
        return v;
    }

    // Clicks into the speed limit field (which selects its text), deletes
    // the selection, types `text` and presses Enter; then draws a frame from
    // a fresh snapshot. The screen is the game card, or the download's.
    void typeSpeedLimit(const std::string& text, LauncherState state = LauncherState::Ready) {
        const auto view = [&] {
            LauncherView v = readyView();
            v.state = state;
            return v;
        };
        const LauncherView v = view();
        const DrawnText* unit = panel.find("МБ/с");
        ASSERT_NE(unit, nullptr);
        panel.click(launcher, v, ImVec2(unit->pos.x - 60, unit->pos.y + 8));
        for (ImGuiKey key : {ImGuiKey_Delete, ImGuiKey_None, ImGuiKey_Enter}) {
            if (key == ImGuiKey_None) {
                ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
                panel.frame(launcher, v);
                continue;
            }
            panel.imgui.key(key, true);
            panel.frame(launcher, v);
            panel.imgui.key(key, false);
            panel.frame(launcher, v);
        }
        panel.frame(launcher, view());
    }

    static Failure missingLaunchFile() {
        return Failure{.kind = FailureKind::LaunchProgramMissing, .path = "bin/game"};
    }
};

TEST_F(SettingsPanelTest, EveryToggleRefillsTheFieldFromTheInstallationFolder) {
    const fs::path folder = home.path() / "Мои игры";
    launcher.applyInstallDir(folder.string());
    const LauncherView v = readyView();
    ASSERT_EQ(v.installDir, folder.string());
    panel.frame(launcher, v);
    EXPECT_EQ(panel.find("Папка установки (игра ставится в подпапку)"), nullptr);
    EXPECT_STREQ(panel.ui.installDirInput, "");

    ASSERT_TRUE(panel.clickText(launcher, v, "Настройки"));
    EXPECT_TRUE(panel.ui.settingsOpen);
    EXPECT_EQ(std::string(panel.ui.installDirInput), folder.native());
    panel.frame(launcher, v);
    EXPECT_NE(panel.find("Скрыть настройки"), nullptr);
    EXPECT_EQ(panel.find("Настройки"), nullptr);
    const DrawnText* label = panel.find("Папка установки (игра ставится в подпапку)");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->colour, palette::mutedText);
    EXPECT_EQ(label->font, panel.ui.fontSmall);
    EXPECT_NE(panel.find(folder.native()), nullptr);

    // Typed and not applied: gone at the next toggle, closing or opening.
    std::strcpy(panel.ui.installDirInput, "/somewhere/else");
    ASSERT_TRUE(panel.clickText(launcher, v, "Скрыть настройки"));
    EXPECT_FALSE(panel.ui.settingsOpen);
    EXPECT_EQ(std::string(panel.ui.installDirInput), folder.native());
    std::strcpy(panel.ui.installDirInput, "/somewhere/else");
    ASSERT_TRUE(panel.clickText(launcher, v, "Настройки"));
    EXPECT_EQ(std::string(panel.ui.installDirInput), folder.native());
    EXPECT_EQ(launcher.snapshot().installDir, folder.string());
}

TEST_F(SettingsPanelTest, LongFolderIsCutToTheFieldWithoutSplittingACharacter) {
    struct Case {
        std::string folder;
        size_t shown;
    };
    const Case cases[] = {
        {"/" + std::string(600, 'a'), 511},
        {"/" + std::string(510, 'a'), 511},
        // "ж" takes bytes 510 and 511: the cut steps back before it.
        {"/" + std::string(509, 'a') + "жж", 510},
    };
    for (const Case& c : cases) {
        panel.ui.settingsOpen = false;
        LauncherView v = readyView();
        v.installDir = c.folder;
        panel.frame(launcher, v);
        ASSERT_TRUE(panel.clickText(launcher, v, "Настройки"));
        EXPECT_EQ(std::strlen(panel.ui.installDirInput), c.shown);
        EXPECT_EQ(std::string(panel.ui.installDirInput), c.folder.substr(0, c.shown));
    }
}

TEST_F(SettingsPanelTest, ApplyHandsTheFieldToTheController) {
    const LauncherView v = readyView();
    open(v);
    const fs::path other = home.path() / "Другая папка";
    std::strcpy(panel.ui.installDirInput, other.c_str());
    panel.frame(launcher, v);
    // The field and the apply button fill the panel's width exactly: field text
    // inside the frame padding at the left edge, the button's centre 60 from the right.
    const DrawnText* field = panel.find(other.string());
    const DrawnText* apply = panel.find("Применить");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->pos.x, PanelFrame::kPanelX + 14);
    EXPECT_NEAR(apply->pos.x + apply->size.x / 2, PanelFrame::kPanelX + PanelFrame::kPanelWidth - 60, 1.0f);

    ASSERT_TRUE(panel.clickText(launcher, v, "Применить"));
    EXPECT_EQ(launcher.snapshot().installDir, other.string());
    EXPECT_NE(readFile(configFile()).find("install=" + other.string() + "\n"), std::string::npos);
}

TEST_F(SettingsPanelTest, CheckboxSavesCloseAfterStartAtOnce) {
    ASSERT_TRUE(launcher.snapshot().closeOnLaunch);
    LauncherView v = readyView();
    open(v);
    ASSERT_TRUE(panel.clickText(launcher, v, kCheckbox));
    EXPECT_FALSE(launcher.snapshot().closeOnLaunch);
    EXPECT_NE(readFile(configFile()).find("close_on_launch=0\n"), std::string::npos);
    v = readyView();  // the next frame's snapshot
    ASSERT_TRUE(panel.clickText(launcher, v, kCheckbox));
    EXPECT_TRUE(launcher.snapshot().closeOnLaunch);
    EXPECT_NE(readFile(configFile()).find("close_on_launch=1\n"), std::string::npos);
}

// Typed values in order: a refused one changes nothing and says why beside
// the field; an accepted one is saved, reaches the limit the download runs
// read, and takes the reason away.
TEST_F(SettingsPanelTest, SpeedLimitIsTakenOnEnterOrRefusedWithAReason) {
    ASSERT_EQ(launcher.speedLimit().get(), 0u);
    open(readyView());
    struct Case {
        const char* typed;
        bool refused;
        uint64_t bytesPerSecond;  // the controller's limit afterwards
        const char* saved;        // the config.ini line afterwards
    };
    const Case cases[] = {
        {"2,5", false, 2621440, "speed_limit=2,5\n"},
        {"много", true, 2621440, "speed_limit=2,5\n"},
        {"-1", true, 2621440, "speed_limit=2,5\n"},
        {"20000", true, 2621440, "speed_limit=2,5\n"},
        {"0.5", false, 524288, "speed_limit=0.5\n"},
        {"0", false, 0, "speed_limit=\n"},
        {"10000", false, 10485760000ull, "speed_limit=10000\n"},
        {"", false, 0, "speed_limit=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeSpeedLimit(c.typed);
        EXPECT_STREQ(panel.ui.speedLimitInput, c.typed);
        EXPECT_EQ(launcher.speedLimit().get(), c.bytesPerSecond);
        EXPECT_NE(readFile(configFile()).find(c.saved), std::string::npos) << readFile(configFile());
        const DrawnText* reason = panel.find("Нужно число от 0,1 до 10000");
        if (!c.refused) {
            EXPECT_EQ(reason, nullptr);
            continue;
        }
        // Beside the unit on the field's line, inside the panel.
        const DrawnText* unit = panel.find("МБ/с");
        ASSERT_NE(reason, nullptr);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(reason->colour, palette::alertText);
        EXPECT_EQ(reason->pos.y, unit->pos.y);
        EXPECT_NEAR(reason->pos.x, unit->pos.x + unit->size.x + 10, 0.5f);
        EXPECT_LE(reason->pos.x + reason->size.x, PanelFrame::kPanelX + PanelFrame::kPanelWidth);
    }
}

TEST_F(SettingsPanelTest, SpeedLimitIsTakenWhenTheFieldIsLeftAndKeptForTheNextStart) {
    open(readyView());
    const DrawnText* unit = panel.find("МБ/с");
    ASSERT_NE(unit, nullptr);
    const ImVec2 field(unit->pos.x - 60, unit->pos.y + 8);
    panel.click(launcher, readyView(), field);
    ImGui::GetIO().AddInputCharactersUTF8("7");
    panel.frame(launcher, readyView());
    EXPECT_EQ(launcher.speedLimit().get(), 0u);  // not while typing
    ASSERT_TRUE(panel.clickText(launcher, readyView(), "Ограничение скорости"));
    EXPECT_EQ(launcher.speedLimit().get(), 7u * 1024 * 1024);
    EXPECT_EQ(launcher.snapshot().speedLimit, "7");

    // Refused text gives way to the saved limit at the next toggle, the reason with it.
    typeSpeedLimit("7 МБ");
    ASSERT_TRUE(panel.ui.speedLimitRefused);
    ASSERT_TRUE(panel.clickText(launcher, readyView(), "Скрыть настройки"));
    ASSERT_TRUE(panel.clickText(launcher, readyView(), "Настройки"));
    EXPECT_STREQ(panel.ui.speedLimitInput, "7");
    EXPECT_FALSE(panel.ui.speedLimitRefused);

    // The next start reads the limit from config.ini.
    Launcher next;
    EXPECT_EQ(next.speedLimit().get(), 7u * 1024 * 1024);
    EXPECT_EQ(next.snapshot().speedLimit, "7");
}

// The column scrolls instead of running into the footer.

TEST_F(SettingsPanelTest, WhereTheColumnFitsEveryPositionIsAsLaidOut) {
    PanelFrame tall(766.0f);
    LauncherView v = readyView();
    tall.frame(launcher, v);
    ASSERT_TRUE(tall.clickText(launcher, v, "Настройки"));
    tall.frame(launcher, v);
    const DrawnText* label = tall.find("Папка установки (игра ставится в подпапку)");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos.y, 445.0f);
    const DrawnText* speedLabel = tall.find("Ограничение скорости");
    ASSERT_NE(speedLabel, nullptr);
    EXPECT_EQ(speedLabel->pos.y, 529.0f);
    EXPECT_EQ(speedLabel->colour, palette::mutedText);
    EXPECT_EQ(speedLabel->font, tall.ui.fontSmall);
    // The empty field's hint inside its padding, the unit on the same line
    // right of the 180-pixel field.
    const DrawnText* hint = tall.find("без ограничения");
    const DrawnText* unit = tall.find("МБ/с");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(hint->pos.x, PanelFrame::kPanelX + 14);
    EXPECT_EQ(hint->pos.y, 553.0f + 13);
    EXPECT_EQ(unit->pos.x, PanelFrame::kPanelX + 180 + 10);
    EXPECT_EQ(unit->pos.y, hint->pos.y);
    const DrawnText* checkbox = tall.find(kCheckbox);
    ASSERT_NE(checkbox, nullptr);
    EXPECT_EQ(checkbox->pos.y, 606.0f + 13);  // the 43-pixel row, text inside its padding
    EXPECT_EQ(tall.find("Игра")->pos.y, 56.0f);
    // Nothing to scroll: the wheel moves nothing.
    tall.wheel(launcher, v, ImVec2(600, 300), -5.0f);
    EXPECT_EQ(tall.find("Игра")->pos.y, 56.0f);
    EXPECT_EQ(tall.find(kCheckbox)->pos.y, 619.0f);
    for (const DrawnQuad& q : tall.quads()) {
        EXPECT_FALSE(q.colour == palette::outline && q.min.x >= 936 && q.max.x <= 960) << "scrollbar at " << q.min.y;
    }
}

TEST_F(SettingsPanelTest, OpeningScrollsTheWholePanelIntoViewAboveTheFooter) {
    for (bool notice : {false, true}) {
        SCOPED_TRACE(notice ? "with a notice" : "without a notice");
        panel.ui.settingsOpen = false;
        LauncherView v = readyView();
        if (notice) v.failure = missingLaunchFile();
        open(v);
        panel.frame(launcher, v);
        expectFullyVisible(panel.find(kCheckbox));
        // The checkbox's frame too, its bottom border included.
        const float boxTop = panel.find(kCheckbox)->pos.y - 13;
        int borders = 0;
        for (const DrawnQuad& q : quadsOfColour(panel.quads(), palette::outline)) {
            if (q.min.x < 403 || q.max.x > 450 || q.min.y < boxTop - 2 || q.max.y > boxTop + 45) continue;
            ++borders;
            EXPECT_LE(q.max.y, q.clip.w) << "checkbox border cut at " << q.clip.w;
        }
        EXPECT_GT(borders, 0);
        expectFullyVisible(panel.find("Применить"));
        expectFullyVisible(panel.find("Скрыть настройки"));
        expectColumnClearOfFooter();
        // A thin scrollbar in the margin right of the panel.
        bool grab = false;
        for (const DrawnQuad& q : quadsOfColour(panel.quads(), palette::outline)) {
            grab = grab || (q.min.x >= 936 && q.max.x <= 960 && q.min.y >= 56 && q.max.y <= kColumnBottom);
        }
        EXPECT_TRUE(grab);

        // And the checkbox is clickable where it is shown.
        const bool before = launcher.snapshot().closeOnLaunch;
        ASSERT_TRUE(panel.clickText(launcher, v, kCheckbox));
        EXPECT_EQ(launcher.snapshot().closeOnLaunch, !before);
    }
}

TEST_F(SettingsPanelTest, WheelScrollsTheColumnBackAndForth) {
    LauncherView v = readyView();
    v.failure = missingLaunchFile();
    open(v);
    // Scrolled to the end: the card's top is out of view.
    EXPECT_EQ(panel.find("Игра"), nullptr);
    panel.wheel(launcher, v, ImVec2(600, 300), 10.0f);
    ASSERT_NE(panel.find("Игра"), nullptr);
    EXPECT_EQ(panel.find("Игра")->pos.y, 56.0f);
    const DrawnText* checkbox = panel.find(kCheckbox);
    EXPECT_TRUE(checkbox == nullptr || checkbox->pos.y > kLastRowBottom - 17);
    expectColumnClearOfFooter();
    panel.wheel(launcher, v, ImVec2(600, 300), -10.0f);
    EXPECT_EQ(panel.find("Игра"), nullptr);
    expectFullyVisible(panel.find(kCheckbox));
}

TEST_F(SettingsPanelTest, ClosingThePanelBringsBackTheLaidOutColumn) {
    LauncherView v = readyView();
    open(v);
    ASSERT_TRUE(panel.clickText(launcher, v, "Скрыть настройки"));
    panel.frame(launcher, v);
    ASSERT_NE(panel.find("Игра"), nullptr);
    EXPECT_EQ(panel.find("Игра")->pos.y, 56.0f);
    const DrawnText* toggle = panel.find("Настройки");
    ASSERT_NE(toggle, nullptr);
    EXPECT_NEAR(toggle->pos.y + toggle->size.y / 2, 385 + 18, 1.0f);
}

TEST_F(SettingsPanelTest, AnotherScreenStartsAtItsTopInItsFirstFrame) {
    LauncherView v = readyView();
    v.failure = missingLaunchFile();
    open(v);
    ASSERT_EQ(panel.find("Игра"), nullptr);  // scrolled down to the settings
    LauncherView verifying = makeView(LauncherState::Verifying);
    panel.frame(launcher, verifying);
    const DrawnText* heading = panel.find("Проверяем файлы");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->pos.y, 56.0f);
    // Back in the game card (the panel still open), it starts at the top too.
    panel.frame(launcher, v);
    ASSERT_NE(panel.find("Игра"), nullptr);
    EXPECT_EQ(panel.find("Игра")->pos.y, 56.0f);
}

TEST_F(SettingsPanelTest, LongErrorScrollsInsteadOfCoveringTheFooter) {
    LauncherView v = makeView(LauncherState::Error);
    v.serverUrl = "http://127.0.0.1";
    v.failure.kind = FailureKind::NoConnection;
    for (int i = 0; i < 40; ++i) v.failure.detail += "Очень длинное сообщение об ошибке. ";
    panel.frame(launcher, v);
    panel.frame(launcher, v);
    expectColumnClearOfFooter();
    EXPECT_EQ(panel.find("Повторить"), nullptr);  // below the fold
    panel.wheel(launcher, v, ImVec2(600, 300), -30.0f);
    expectFullyVisible(panel.find("Повторить"));
    expectColumnClearOfFooter();
}

// While a download runs its screen has the field too, filled with the limit
// in force when the download began: a limit typed there reaches the running
// download at once.
TEST_F(SettingsPanelTest, SpeedLimitCanBeChangedWhileDownloading) {
    ASSERT_TRUE(launcher.setSpeedLimit("2"));
    LauncherView v = readyView();
    v.state = LauncherState::Downloading;
    v.pendingBytes = 100 << 20;
    v.downloadedBytes = 10 << 20;
    v.currentFile = "data/level1.pak";
    panel.frame(launcher, v);
    panel.frame(launcher, v);
    EXPECT_STREQ(panel.ui.speedLimitInput, "2");
    ASSERT_NE(panel.find("Ограничение скорости"), nullptr);
    ASSERT_NE(panel.find("Пауза"), nullptr);
    expectColumnClearOfFooter();

    typeSpeedLimit("3", LauncherState::Downloading);
    EXPECT_EQ(launcher.speedLimit().get(), 3u << 20);
    typeSpeedLimit("быстро", LauncherState::Downloading);
    EXPECT_STREQ(panel.ui.speedLimitInput, "быстро");
    EXPECT_TRUE(panel.ui.speedLimitRefused);
    EXPECT_NE(panel.find("Нужно число от 0,1 до 10000"), nullptr);
    EXPECT_EQ(launcher.speedLimit().get(), 3u << 20);
}

}  // namespace

}  // namespace ondrel
