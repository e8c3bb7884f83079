// The settings panel inside the game card, and the column that scrolls
// instead of running into the footer when the panel is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    void open(const LauncherView& v) { open(commands, v); }
    void closeIfOpen(const LauncherView& v) {
        panel.frame(commands, v);
        panel.frame(commands, v);
        if (panel.ui.settingsOpen()) {
            ASSERT_TRUE(panel.clickText(commands, v, "Скрыть настройки"));
        }
    }
    void open(LauncherCommands& sink, const LauncherView& v) {
        // Scrolling follows the content of the frame before: two frames settle it.
        panel.frame(sink, v);
        panel.frame(sink, v);
        ASSERT_TRUE(panel.clickText(sink, v, "Настройки"));
        ASSERT_TRUE(panel.ui.settingsOpen());
        panel.frame(sink, v);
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

    // The game card with the settings `settings` holds.
    LauncherView readyView() const {
        LauncherView v = makeView(LauncherState::Ready);
        v.serverUrl = "http://127.0.0.1";
        v.installDir = settings.installDir;
        v.closeOnLaunch = settings.closeOnLaunch;
        v.speedLimit = settings.speedLimit;
        return v;
    }

    // The installation folder field: left of the apply button beside it.
    ImVec2 installDirField() const {
        const DrawnText* apply = panel.find("Применить");
        EXPECT_NE(apply, nullptr);
        return apply ? ImVec2(PanelFrame::kPanelX + 20, apply->pos.y + apply->size.y / 2) : ImVec2(0, 0);
    }

    // The speed limit field: left of the unit beside it.
    ImVec2 speedLimitField() const {
        const DrawnText* unit = panel.find("МБ/с");
        EXPECT_NE(unit, nullptr);
        return unit ? ImVec2(unit->pos.x - 60, unit->pos.y + 8) : ImVec2(0, 0);
    }

    // Clicks into the speed limit field (which selects its text), deletes
    // the selection, types `text` and presses Enter; then draws a frame from
    // a fresh view. The screen is the game card, or the download's.
    void typeSpeedLimit(LauncherCommands& sink, const std::function<LauncherView()>& view, const std::string& text) {
        const LauncherView v = view();
        panel.click(sink, v, speedLimitField());
        panel.press(sink, v, ImGuiKey_Delete);
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        panel.frame(sink, v);
        panel.press(sink, v, ImGuiKey_Enter);
        panel.frame(sink, view());
    }
    void typeSpeedLimit(const std::string& text, LauncherState state = LauncherState::Ready) {
        typeSpeedLimit(
            commands,
            [&] {
                LauncherView v = readyView();
                v.state = state;
                return v;
            },
            text);
    }

    static Failure missingLaunchFile() {
        return Failure{.kind = FailureKind::LaunchProgramMissing, .path = "bin/game"};
    }

    // What the views show as the controller's settings.
    LauncherView settings = [] {
        LauncherView v;
        v.installDir = "/home/u/Games";
        return v;
    }();
};

TEST_F(SettingsPanelTest, EveryToggleRefillsTheFieldFromTheInstallationFolder) {
    settings.installDir = "/home/u/Мои игры";
    const LauncherView v = readyView();
    panel.frame(commands, v);
    EXPECT_EQ(panel.find("Папка установки (игра ставится в подпапку)"), nullptr);
    EXPECT_EQ(panel.ui.installDirText(), "");

    ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
    EXPECT_TRUE(panel.ui.settingsOpen());
    EXPECT_EQ(panel.ui.installDirText(), settings.installDir);
    panel.frame(commands, v);
    EXPECT_NE(panel.find("Скрыть настройки"), nullptr);
    EXPECT_EQ(panel.find("Настройки"), nullptr);
    const DrawnText* label = panel.find("Папка установки (игра ставится в подпапку)");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->colour, palette::mutedText);
    EXPECT_EQ(label->font, panel.ui.fonts().small);
    const DrawnText* field = panel.find(settings.installDir);
    ASSERT_NE(field, nullptr);

    // Typed and not applied: gone at the next toggle, closing or opening.
    const ImVec2 inField = installDirField();
    panel.typeInto(commands, v, inField, "/somewhere/else");
    ASSERT_EQ(panel.ui.installDirText(), "/somewhere/else");
    ASSERT_TRUE(panel.clickText(commands, v, "Скрыть настройки"));
    EXPECT_FALSE(panel.ui.settingsOpen());
    EXPECT_EQ(panel.ui.installDirText(), settings.installDir);
    ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
    panel.typeInto(commands, v, inField, "/somewhere/else");
    ASSERT_TRUE(panel.clickText(commands, v, "Скрыть настройки"));
    ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
    EXPECT_EQ(panel.ui.installDirText(), settings.installDir);
    EXPECT_TRUE(commands.calls.empty());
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
        LauncherView v = readyView();
        v.installDir = c.folder;
        panel.frame(commands, v);
        closeIfOpen(v);
        ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
        EXPECT_EQ(panel.ui.installDirText(), c.folder.substr(0, c.shown));
    }
}

TEST_F(SettingsPanelTest, ApplyHandsTheFieldToTheController) {
    const LauncherView v = readyView();
    open(v);
    // The field and the apply button fill the panel's width exactly: field text
    // inside the frame padding at the left edge, the button's centre 60 from the right.
    const DrawnText* field = panel.find(settings.installDir);
    const DrawnText* apply = panel.find("Применить");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->pos.x, PanelFrame::kPanelX + 14);
    EXPECT_NEAR(apply->pos.x + apply->size.x / 2, PanelFrame::kPanelX + PanelFrame::kPanelWidth - 60, 1.0f);

    panel.typeInto(commands, v, installDirField(), "/home/u/Другая папка");
    ASSERT_TRUE(panel.clickText(commands, v, "Применить"));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"applyInstallDir /home/u/Другая папка"});
}

// A launcher built without a trusted key says so under its settings, in
// full view; one that checks signatures says nothing.
TEST_F(SettingsPanelTest, UncheckedReleasesAreNamedUnderTheSettings) {
    const std::string notice = "Подписи выпусков не проверяются";
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        LauncherView v = readyView();
        v.releasesChecked = checked;
        closeIfOpen(v);
        open(v);
        // The last row of the settings area, which scrolls.
        const std::optional<ImRect> area = panel.settingsArea();
        ASSERT_TRUE(area);
        panel.wheel(commands, v, area->GetCenter(), -20.0f);
        const DrawnText* shown = panel.find(notice);
        if (checked) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        expectFullyVisible(shown);
        EXPECT_EQ(shown->colour, palette::mutedText);
        EXPECT_EQ(shown->font, panel.ui.fonts().small);
        const DrawnText* checkbox = panel.find(kCheckbox);
        ASSERT_NE(checkbox, nullptr);
        EXPECT_GT(shown->pos.y, checkbox->pos.y);
    }
}

TEST_F(SettingsPanelTest, CheckboxAsksForTheOtherValue) {
    for (bool close : {true, false}) {
        SCOPED_TRACE(close);
        commands.calls.clear();
        settings.closeOnLaunch = close;
        const LauncherView v = readyView();
        if (!panel.ui.settingsOpen()) open(v);
        ASSERT_TRUE(panel.clickText(commands, v, kCheckbox));
        EXPECT_EQ(commands.calls, std::vector<std::string>{close ? "setCloseOnLaunch 0" : "setCloseOnLaunch 1"});
    }
}

// Typed values in order: a refused one changes nothing and says why beside
// the field; an accepted one is saved, reaches the limit the download runs
// read, and takes the reason away.
TEST_F(SettingsPanelTest, SpeedLimitIsTakenOnEnterOrRefusedWithAReason) {
    open(readyView());
    struct Case {
        const char* typed;
        bool refused;
    };
    const Case cases[] = {
        {"2,5", false}, {"много", true}, {"-1", true},     {"20000", true},
        {"0.5", false}, {"0", false},    {"10000", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        commands.calls.clear();
        typeSpeedLimit(c.typed);
        EXPECT_EQ(panel.ui.speedLimitText(), c.typed);
        EXPECT_EQ(commands.calls, std::vector<std::string>{std::string("setSpeedLimit ") + c.typed});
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

// Through a real controller: what the panel takes is saved in config.ini,
// the speed limit reaches the limit download runs read, and the next start
// reads it all back.
TEST_F(SettingsPanelTest, SettingsReachTheControllerAndTheNextStart) {
    Launcher launcher;
    const auto view = [&] {
        LauncherView v = makeView(LauncherState::Ready);
        const LauncherView current = launcher.snapshot();
        v.installDir = current.installDir;
        v.closeOnLaunch = current.closeOnLaunch;
        v.speedLimit = current.speedLimit;
        return v;
    };
    open(launcher, view());

    // The limit is taken when the field is left, not while typing.
    panel.click(launcher, view(), speedLimitField());
    ImGui::GetIO().AddInputCharactersUTF8("7");
    panel.frame(launcher, view());
    EXPECT_EQ(launcher.speedLimit().get(), 0u);
    ASSERT_TRUE(panel.clickText(launcher, view(), "Ограничение скорости"));
    EXPECT_EQ(launcher.speedLimit().get(), 7u * 1024 * 1024);
    EXPECT_EQ(launcher.snapshot().speedLimit, "7");

    // Refused text changes nothing and gives way to the saved limit at the
    // next toggle, the reason with it.
    typeSpeedLimit(launcher, view, "7 МБ");
    ASSERT_TRUE(panel.ui.speedLimitRefused());
    EXPECT_EQ(launcher.speedLimit().get(), 7u * 1024 * 1024);
    ASSERT_TRUE(panel.clickText(launcher, view(), "Скрыть настройки"));
    ASSERT_TRUE(panel.clickText(launcher, view(), "Настройки"));
    EXPECT_EQ(panel.ui.speedLimitText(), "7");
    EXPECT_FALSE(panel.ui.speedLimitRefused());

    ASSERT_TRUE(panel.clickText(launcher, view(), kCheckbox));
    EXPECT_FALSE(launcher.snapshot().closeOnLaunch);
    const fs::path other = home.path() / "Другая папка";
    panel.typeInto(launcher, view(), installDirField(), other.string());
    ASSERT_TRUE(panel.clickText(launcher, view(), "Применить"));
    EXPECT_EQ(launcher.snapshot().installDir, other.string());

    const std::string saved = readFile(configFile());
    for (const std::string& line :
         std::vector<std::string>{"speed_limit=7\n", "close_on_launch=0\n", "install=" + other.string() + "\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;
    Launcher next;
    EXPECT_EQ(next.speedLimit().get(), 7u * 1024 * 1024);
    EXPECT_EQ(next.snapshot().speedLimit, "7");
    EXPECT_FALSE(next.snapshot().closeOnLaunch);
    EXPECT_EQ(next.snapshot().installDir, other.string());
}

// The column scrolls instead of running into the footer.

TEST_F(SettingsPanelTest, WhereTheColumnFitsEveryPositionIsAsLaidOut) {
    PanelFrame tall(840.0f);
    LauncherView v = readyView();
    tall.frame(commands, v);
    ASSERT_TRUE(tall.clickText(commands, v, "Настройки"));
    tall.frame(commands, v);
    const DrawnText* label = tall.find("Папка установки (игра ставится в подпапку)");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos.y, 445.0f);
    const DrawnText* speedLabel = tall.find("Ограничение скорости");
    ASSERT_NE(speedLabel, nullptr);
    EXPECT_EQ(speedLabel->pos.y, 529.0f);
    EXPECT_EQ(speedLabel->colour, palette::mutedText);
    EXPECT_EQ(speedLabel->font, tall.ui.fonts().small);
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
    // The interface scale: its label, then five buttons 98 wide and 36 high
    // (the panel's width less four spacings, in fifths), "Авто" first, the
    // one in force lit (the accent face, dark ink).
    const DrawnText* scaleLabel = tall.find("Масштаб интерфейса");
    ASSERT_NE(scaleLabel, nullptr);
    EXPECT_EQ(scaleLabel->pos.y, 606.0f);
    EXPECT_EQ(scaleLabel->font, tall.ui.fonts().small);
    const char* choices[] = {"Авто", "100 %", "125 %", "150 %", "200 %"};
    float lastCentre = 0.0f;
    for (const char* choice : choices) {
        const DrawnText* t = tall.find(choice);
        ASSERT_NE(t, nullptr) << choice;
        EXPECT_NEAR(t->pos.y + t->size.y / 2, 630.0f + 18, 1.0f) << choice;
        EXPECT_GT(t->pos.x, lastCentre) << choice;
        lastCentre = t->pos.x + t->size.x / 2;
        EXPECT_EQ(t->colour, std::string(choice) == "Авто" ? palette::accentInk : palette::text) << choice;
    }
    EXPECT_NEAR(lastCentre, PanelFrame::kPanelX + 4 * 108 + 49, 1.0f);
    const DrawnText* checkbox = tall.find(kCheckbox);
    ASSERT_NE(checkbox, nullptr);
    EXPECT_EQ(checkbox->pos.y, 676.0f + 13);  // the 43-pixel row, text inside its padding
    EXPECT_EQ(tall.find("Игра")->pos.y, 56.0f);
    // Nothing to scroll: the wheel moves nothing.
    tall.wheel(commands, v, ImVec2(600, 300), -5.0f);
    EXPECT_EQ(tall.find("Игра")->pos.y, 56.0f);
    EXPECT_EQ(tall.find(kCheckbox)->pos.y, 689.0f);
    for (const DrawnQuad& q : tall.quads()) {
        EXPECT_FALSE(q.colour == palette::outline && q.min.x >= 936 && q.max.x <= 960) << "scrollbar at " << q.min.y;
    }
}

// The open settings scroll in their own area under the toggle; the column
// scrolls no further than the screen's main action, which stays whole in
// view at every scale, with and without a notice, on both screens that have
// the settings.
TEST_F(SettingsPanelTest, OpenSettingsScrollInTheirOwnAreaUnderTheMainAction) {
    struct Case {
        float scale;
        bool notice;
        LauncherState state;
        const char* action;
    };
    const Case cases[] = {
        {1.0f, false, LauncherState::Ready, "Играть"},
        {1.0f, true, LauncherState::Ready, "Играть"},
        {1.0f, true, LauncherState::NeedsDownload, "Установить"},
        {2.0f, false, LauncherState::Ready, "Играть"},
        {2.0f, true, LauncherState::Ready, "Играть"},
        {2.0f, true, LauncherState::NeedsDownload, "Установить"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " at scale " + std::to_string(c.scale) + (c.notice ? " with a notice" : ""));
        PanelFrame frame(PanelFrame::kHeight, PanelFrame::kWidth, c.scale);
        const Scaled px{c.scale};
        LauncherView v = readyView();
        v.state = c.state;
        if (c.notice) v.failure = missingLaunchFile();
        frame.frame(commands, v);
        frame.frame(commands, v);
        ASSERT_TRUE(frame.clickText(commands, v, "Настройки"));
        frame.frame(commands, v);
        const auto expectActionInView = [&](const char* when) {
            SCOPED_TRACE(when);
            const std::optional<ImRect> column = frame.column();
            const std::optional<ImRect> action = frame.button(c.action);
            ASSERT_TRUE(column && action);
            EXPECT_GE(action->Min.y, column->Min.y);
            EXPECT_LE(action->Max.y, column->Max.y);
        };
        expectActionInView("opened");
        const std::optional<ImRect> area = frame.settingsArea();
        ASSERT_TRUE(area);
        EXPECT_GE(area->GetHeight(), px(110.0f) - 1.0f);
        EXPECT_LE(area->Max.y, px(542.0f));

        // The wheel over the area brings its last row, the checkbox, whole into view.
        std::optional<ImRect> box = frame.checkbox(kCheckbox);
        for (int i = 0; i < 4 && !(box && box->Max.y <= area->Max.y); ++i) {
            frame.wheel(commands, v, area->GetCenter(), -2.0f);
            box = frame.checkbox(kCheckbox);
        }
        ASSERT_TRUE(box);
        EXPECT_GE(box->Min.y, area->Min.y);
        EXPECT_LE(box->Max.y, area->Max.y);
        expectActionInView("the settings scrolled to their end");
        commands.calls.clear();
        frame.click(commands, v, box->GetCenter());
        EXPECT_EQ(commands.calls, std::vector<std::string>{"setCloseOnLaunch 0"});

        // The wheel over the card above brings the card's top back; the main action stays.
        const std::optional<ImRect> action = frame.button(c.action);
        ASSERT_TRUE(action);
        frame.wheel(commands, v, action->GetCenter(), 10.0f);
        ASSERT_NE(frame.find("Игра"), nullptr);
        EXPECT_EQ(frame.find("Игра")->pos.y, px(56.0f));
        expectActionInView("the card scrolled to its top");
    }
}

// A scrolled settings area has its thin scrollbar in the margin right of the
// panel, beside the area only: the column above it has none.
TEST_F(SettingsPanelTest, ScrollbarShowsBesideTheSettingsAreaOnly) {
    LauncherView v = readyView();
    v.failure = missingLaunchFile();
    open(v);
    const std::optional<ImRect> area = panel.settingsArea();
    ASSERT_TRUE(area);
    bool grab = false;
    for (const DrawnQuad& q : quadsOfColour(panel.quads(), palette::outline)) {
        if (q.min.x < 936 || q.max.x > 960) continue;
        grab = true;
        EXPECT_GE(q.min.y, area->Min.y);
        EXPECT_LE(q.max.y, area->Max.y);
    }
    EXPECT_TRUE(grab);
    expectColumnClearOfFooter();
}

TEST_F(SettingsPanelTest, ClosingThePanelBringsBackTheLaidOutColumn) {
    LauncherView v = readyView();
    open(v);
    ASSERT_TRUE(panel.clickText(commands, v, "Скрыть настройки"));
    panel.frame(commands, v);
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
    panel.frame(commands, verifying);
    const DrawnText* heading = panel.find("Проверяем файлы");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->pos.y, 56.0f);
    // Back in the game card (the panel still open), it starts at the top too.
    panel.frame(commands, v);
    ASSERT_NE(panel.find("Игра"), nullptr);
    EXPECT_EQ(panel.find("Игра")->pos.y, 56.0f);
}

TEST_F(SettingsPanelTest, LongErrorScrollsInsteadOfCoveringTheFooter) {
    LauncherView v = makeView(LauncherState::Error);
    v.serverUrl = "http://127.0.0.1";
    v.failure.kind = FailureKind::NoConnection;
    for (int i = 0; i < 40; ++i) v.failure.detail += "Очень длинное сообщение об ошибке. ";
    panel.frame(commands, v);
    panel.frame(commands, v);
    expectColumnClearOfFooter();
    EXPECT_EQ(panel.find("Повторить"), nullptr);  // below the fold
    panel.wheel(commands, v, ImVec2(600, 300), -30.0f);
    expectFullyVisible(panel.find("Повторить"));
    expectColumnClearOfFooter();
}

// While a download runs its screen has the field too, filled with the limit
// in force when the download began: a limit typed there reaches the running
// download at once.
TEST_F(SettingsPanelTest, SpeedLimitCanBeChangedWhileDownloading) {
    settings.speedLimit = "2";
    LauncherView v = readyView();
    v.state = LauncherState::Downloading;
    v.pendingBytes = 100 << 20;
    v.downloadedBytes = 10 << 20;
    v.currentFile = "data/level1.pak";
    panel.frame(commands, v);
    panel.frame(commands, v);
    EXPECT_EQ(panel.ui.speedLimitText(), "2");
    ASSERT_NE(panel.find("Ограничение скорости"), nullptr);
    ASSERT_NE(panel.find("Пауза"), nullptr);
    expectColumnClearOfFooter();

    typeSpeedLimit("3", LauncherState::Downloading);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"setSpeedLimit 3"});
    typeSpeedLimit("быстро", LauncherState::Downloading);
    EXPECT_EQ(panel.ui.speedLimitText(), "быстро");
    EXPECT_TRUE(panel.ui.speedLimitRefused());
    EXPECT_NE(panel.find("Нужно число от 0,1 до 10000"), nullptr);
}

}  // namespace

}  // namespace ondrel
