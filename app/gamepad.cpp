#include "app/gamepad.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace ondrel {

namespace {

struct Direction {
    ImGuiKey key;
    int button;  // the D-pad's
    int axis;    // the left stick's
    float sign;  // the direction along it
};

// GLFW's axes grow to the right and downwards.
constexpr Direction kDirections[] = {
    {ImGuiKey_GamepadDpadUp, GLFW_GAMEPAD_BUTTON_DPAD_UP, GLFW_GAMEPAD_AXIS_LEFT_Y, -1.0f},
    {ImGuiKey_GamepadDpadDown, GLFW_GAMEPAD_BUTTON_DPAD_DOWN, GLFW_GAMEPAD_AXIS_LEFT_Y, 1.0f},
    {ImGuiKey_GamepadDpadLeft, GLFW_GAMEPAD_BUTTON_DPAD_LEFT, GLFW_GAMEPAD_AXIS_LEFT_X, -1.0f},
    {ImGuiKey_GamepadDpadRight, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, GLFW_GAMEPAD_AXIS_LEFT_X, 1.0f},
};

bool down(const GLFWgamepadstate& state, int button) {
    return state.buttons[button] == GLFW_PRESS;
}

}  // namespace

void feedGamepad(const GLFWgamepadstate* state) {
    ImGuiIO& io = ImGui::GetIO();
    if (state) {
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    } else {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    }
    // Dear ImGui moves the focus with the D-pad only (the stick scrolls): a
    // pushed stick counts as the D-pad.
    for (const Direction& d : kDirections) {
        const bool pushed = state && (down(*state, d.button) || d.sign * state->axes[d.axis] > kStickPush);
        io.AddKeyEvent(d.key, pushed);
    }
    io.AddKeyEvent(ImGuiKey_GamepadFaceDown, state && down(*state, GLFW_GAMEPAD_BUTTON_A));
    io.AddKeyEvent(ImGuiKey_GamepadFaceRight, state && down(*state, GLFW_GAMEPAD_BUTTON_B));
}

void GamepadPoll::poll() {
    for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) {
        GLFWgamepadstate state;
        if (glfwJoystickIsGamepad(jid) && glfwGetGamepadState(jid, &state)) {
            connected_ = true;
            feedGamepad(&state);
            return;
        }
    }
    if (connected_) feedGamepad(nullptr);
    connected_ = false;
}

}  // namespace ondrel
