#pragma once
// Gamepads on Dear ImGui's navigation keys. GLFW reads gamepads through its
// standard mapping but reports no events for them: the frame loop looks at
// the first connected gamepad while the window has the focus (see FrameGate)
// and feeds what it reads here. The D-pad and the left stick move the focus,
// A presses, B goes back.
//
// Threads: the thread that runs the frame loop (Dear ImGui's context, GLFW).
#include <chrono>

struct GLFWgamepadstate;

namespace ondrel {

// How far the left stick must be pushed (of 1) to count as a D-pad direction.
constexpr float kStickPush = 0.5f;

// One reading of a gamepad into Dear ImGui's gamepad keys; only changes
// reach its input queue. Null: no gamepad (every key released, and Dear
// ImGui told there is none).
void feedGamepad(const GLFWgamepadstate* state);

class GamepadPoll {
public:
    // How often a connected gamepad is looked at while the window has the focus.
    static constexpr std::chrono::milliseconds kInterval{30};

    // Reads the first connected gamepad and feeds it; feeds "none" once the
    // last one is gone.
    void poll();
    // A gamepad was connected at the last poll.
    bool connected() const { return connected_; }

private:
    bool connected_ = false;
};

}  // namespace ondrel
