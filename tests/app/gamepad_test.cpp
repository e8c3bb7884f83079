// Gamepads through GLFW's gamepad state, without hardware: readings made by
// hand go through feedGamepad, as the frame loop's poll hands them over, into
// the real panels drawn headless. The D-pad and the left stick move the
// focus, A presses, B closes the settings; the ring shows after the gamepad.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/gamepad.h"
#include "tests/support/recorded_commands.h"
#include "tests/ui/panel_frame.h"

namespace ondrel {

namespace {

GLFWgamepadstate resting() {
    GLFWgamepadstate state{};
    for (unsigned char& b : state.buttons) b = GLFW_RELEASE;
    for (float& a : state.axes) a = 0.0f;
    // Triggers rest at -1 in GLFW's mapping.
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] = state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = -1.0f;
    return state;
}

GLFWgamepadstate button(int b) {
    GLFWgamepadstate state = resting();
    state.buttons[b] = GLFW_PRESS;
    return state;
}

GLFWgamepadstate stick(int axis, float value) {
    GLFWgamepadstate state = resting();
    state.axes[axis] = value;
    return state;
}

class GamepadNavigation : public ::testing::Test {
protected:
    // One reading held for a frame, then the pad at rest for a frame.
    void give(const GLFWgamepadstate& state) {
        ImGui::SetCurrentContext(panel.imgui.context());
        feedGamepad(&state);
        panel.frame(commands, view);
        const GLFWgamepadstate rest = resting();
        feedGamepad(&rest);
        panel.frame(commands, view);
    }

    RecordedCommands commands;
    LauncherView view = makeView(LauncherState::Ready);
    PanelFrame panel;
};

// Each row: what the gamepad does, then which control has the ring (and is
// named by its label), or which command was given.
TEST_F(GamepadNavigation, TheNavigationTable) {
    struct Step {
        const char* what;
        GLFWgamepadstate state;
        std::string focused;  // after the step; "" for no ring
        std::vector<std::string> calls;
    };
    const std::vector<Step> steps = {
        {"D-pad down: from the main action on", button(GLFW_GAMEPAD_BUTTON_DPAD_DOWN), "Проверить файлы", {}},
        {"left stick pushed down", stick(GLFW_GAMEPAD_AXIS_LEFT_Y, 0.9f), "Настройки", {}},
        {"A opens the settings", button(GLFW_GAMEPAD_BUTTON_A), "Скрыть настройки", {}},
        {"D-pad down into the panel", button(GLFW_GAMEPAD_BUTTON_DPAD_DOWN), "/home/u/Games", {}},
        {"B closes the settings", button(GLFW_GAMEPAD_BUTTON_B), "Настройки", {}},
        {"a stick barely pushed moves nothing", stick(GLFW_GAMEPAD_AXIS_LEFT_Y, -0.3f), "Настройки", {}},
        {"left stick pushed up", stick(GLFW_GAMEPAD_AXIS_LEFT_Y, -1.0f), "Проверить файлы", {}},
        {"D-pad up", button(GLFW_GAMEPAD_BUTTON_DPAD_UP), "Играть", {}},
        {"A plays", button(GLFW_GAMEPAD_BUTTON_A), "Играть", {"launchGame"}},
        {"the other buttons do nothing", button(GLFW_GAMEPAD_BUTTON_Y), "Играть", {}},
    };
    view.installDir = "/home/u/Games";
    for (int i = 0; i < 3; ++i) panel.frame(commands, view);
    EXPECT_EQ(panel.focused(), "");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        commands.calls.clear();
        give(step.state);
        EXPECT_EQ(panel.focused(), step.focused);
        EXPECT_EQ(commands.calls, step.calls);
        EXPECT_EQ(panel.ui.settingsOpen(), step.focused == "Скрыть настройки" || step.focused == "/home/u/Games");
    }
}

TEST_F(GamepadNavigation, AWithTheRingHiddenPressesTheMainActionAtOnce) {
    view = makeView(LauncherState::NeedsDownload);
    for (int i = 0; i < 3; ++i) panel.frame(commands, view);
    give(button(GLFW_GAMEPAD_BUTTON_A));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"startDownload"});
}

TEST_F(GamepadNavigation, AGamepadGoneReleasesItsKeys) {
    for (int i = 0; i < 3; ++i) panel.frame(commands, view);
    ImGui::SetCurrentContext(panel.imgui.context());
    const GLFWgamepadstate held = button(GLFW_GAMEPAD_BUTTON_DPAD_DOWN);
    feedGamepad(&held);
    panel.frame(commands, view);
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_GamepadDpadDown));
    feedGamepad(nullptr);
    panel.frame(commands, view);
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadDpadDown));
    EXPECT_EQ(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
}

// A reading equal to the last one queues nothing: a resting gamepad polled
// thirty times a second draws no frames.
TEST_F(GamepadNavigation, AnUnchangedReadingQueuesNoInput) {
    for (int i = 0; i < 3; ++i) panel.frame(commands, view);
    ImGui::SetCurrentContext(panel.imgui.context());
    GLFWgamepadstate state = stick(GLFW_GAMEPAD_AXIS_LEFT_X, 0.2f);
    feedGamepad(&state);
    panel.frame(commands, view);
    feedGamepad(&state);
    EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, 0);
    state.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
    feedGamepad(&state);
    EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, 1);
}

}  // namespace

}  // namespace ondrel
