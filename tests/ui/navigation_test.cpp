// The main panel driven by the keyboard alone, headless: Tab and Shift+Tab
// walk the focus ring through every control in reading order, each screen's
// main action has the focus when the screen appears (so Enter alone presses
// it), Escape closes the settings panel, and the ring shows only after keys.
// The focused control is read from the drawing (PanelFrame::focused).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_commands.h"
#include "tests/ui/panel_frame.h"

namespace ondrel {

namespace {

class KeyboardNavigation : public ::testing::Test {
protected:
    KeyboardNavigation() {
        view.installDir = "/g";
        view.interfaceScale = 150;
    }

    std::string focused() const { return panel.focused(); }

    void settle() {
        for (int i = 0; i < 3; ++i) panel.frame(commands, view);
    }
    void press(ImGuiKey key, ImGuiKey modifier = ImGuiKey_None) { panel.press(commands, view, key, modifier); }

    // The focused control after each Tab (or Shift+Tab), `count` times.
    std::vector<std::string> walk(int count, ImGuiKey modifier = ImGuiKey_None) {
        std::vector<std::string> seen;
        for (int i = 0; i < count; ++i) {
            press(ImGuiKey_Tab, modifier);
            seen.push_back(focused());
        }
        return seen;
    }

    RecordedCommands commands;
    LauncherView view = makeView(LauncherState::NeedsDownload);
    PanelFrame panel;
};

TEST_F(KeyboardNavigation, TabWalksEveryControlInReadingOrderAndShiftTabWalksBack) {
    settle();
    EXPECT_EQ(focused(), "");  // the main action has the focus, the ring hidden
    press(ImGuiKey_Tab);       // the first Tab shows the ring where the focus is
    EXPECT_EQ(focused(), "Установить");
    // Open the settings panel from the keyboard: its toggle is two Tabs on.
    EXPECT_EQ(walk(2), (std::vector<std::string>{"Проверить файлы", "Настройки"}));
    press(ImGuiKey_Enter);
    ASSERT_TRUE(panel.ui.settingsOpen());
    const std::vector<std::string> order = {"/g",
                                            "Применить",
                                            "без ограничения",
                                            "Авто",
                                            "100 %",
                                            "125 %",
                                            "150 %",
                                            "200 %",
                                            "Закрывать лаунчер после запуска игры",
                                            "Поддержка",
                                            "Установить",
                                            "Проверить файлы",
                                            "Скрыть настройки"};
    EXPECT_EQ(walk(static_cast<int>(order.size())), order);
    std::vector<std::string> back(order.rbegin() + 1, order.rend());
    back.push_back("Скрыть настройки");
    EXPECT_EQ(walk(static_cast<int>(back.size()), ImGuiMod_Shift), back);
    EXPECT_TRUE(commands.calls.empty());  // walking presses nothing
}

TEST_F(KeyboardNavigation, EachScreensMainActionHasTheFocusSoEnterAlonePressesIt) {
    struct Case {
        LauncherState state;
        bool installed;
        bool interrupted;
        const char* call;
    };
    const Case cases[] = {
        {LauncherState::NeedsDownload, false, false, "startDownload"},
        {LauncherState::NeedsDownload, true, false, "startDownload"},
        {LauncherState::NeedsDownload, true, true, "startDownload"},
        {LauncherState::Ready, true, false, "launchGame"},
        {LauncherState::Error, false, false, "retry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // From a screen without a main action, as after start-up.
        view = makeView(LauncherState::Connecting);
        settle();
        view = makeView(c.state);
        view.installed = c.installed;
        view.interrupted = c.interrupted;
        if (c.state == LauncherState::Error) view.failure = Failure{.kind = FailureKind::NoConnection, .detail = "x"};
        settle();
        commands.calls.clear();
        press(ImGuiKey_Enter);
        EXPECT_EQ(commands.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(KeyboardNavigation, ScreensWithoutAMainActionLeaveEnterAloneAndTabStartsAtTheTop) {
    for (const LauncherState state :
         {LauncherState::Connecting, LauncherState::Verifying, LauncherState::Downloading}) {
        SCOPED_TRACE(static_cast<int>(state));
        view = makeView(LauncherState::Ready);
        settle();
        if (focused().empty()) press(ImGuiKey_Tab);  // the ring shows where the focus is
        ASSERT_EQ(focused(), "Играть");
        view = makeView(state);
        settle();
        commands.calls.clear();
        press(ImGuiKey_Enter);
        press(ImGuiKey_Space);
        EXPECT_TRUE(commands.calls.empty());
        EXPECT_EQ(focused(), "");
        press(ImGuiKey_Tab);
        EXPECT_EQ(focused(), state == LauncherState::Downloading ? "Пауза" : "Поддержка");
    }
}

TEST_F(KeyboardNavigation, EscapeClosesTheSettingsAndLeavesTheFocusOnTheirToggle) {
    view = makeView(LauncherState::Ready);
    settle();
    walk(3);
    press(ImGuiKey_Enter);  // "Настройки"
    ASSERT_TRUE(panel.ui.settingsOpen());
    walk(3);
    ASSERT_EQ(focused(), "без ограничения");  // the speed field takes typing now
    ImGui::GetIO().AddInputCharactersUTF8("5");
    panel.frame(commands, view);
    press(ImGuiKey_Escape);
    EXPECT_FALSE(panel.ui.settingsOpen());
    panel.frame(commands, view);
    EXPECT_EQ(focused(), "Настройки");
    // With nothing left to close, Escape gives the focus back to the main action.
    press(ImGuiKey_Escape);
    panel.frame(commands, view);
    commands.calls.clear();
    press(ImGuiKey_Enter);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"launchGame"});
}

TEST_F(KeyboardNavigation, TabIntoATextFieldTypesAndTabOutTakesIt) {
    view = makeView(LauncherState::Downloading);
    settle();
    EXPECT_EQ(walk(2), (std::vector<std::string>{"Пауза", "без ограничения"}));
    ImGui::GetIO().AddInputCharactersUTF8("2,5");
    panel.frame(commands, view);
    EXPECT_EQ(panel.ui.speedLimitText(), "2,5");
    EXPECT_TRUE(commands.calls.empty());  // not while typing
    press(ImGuiKey_Tab);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"setSpeedLimit 2,5"});
    EXPECT_EQ(focused(), "Поддержка");
}

TEST_F(KeyboardNavigation, TheRingShowsAfterKeysAndGoesWithAMouseClick) {
    settle();
    EXPECT_EQ(focused(), "");
    press(ImGuiKey_Tab);
    press(ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Проверить файлы");
    // A click on the empty column: the focus stays, the ring goes.
    panel.click(commands, view, ImVec2(PanelFrame::kPanelX + 300, 500));
    EXPECT_EQ(focused(), "");
    // A click on a control: the same.
    ASSERT_TRUE(panel.clickText(commands, view, "Настройки"));
    EXPECT_EQ(focused(), "");
    press(ImGuiKey_DownArrow);
    EXPECT_NE(focused(), "");
}

}  // namespace

}  // namespace ondrel
