#pragma once
// When the frame loop draws, and how long it may wait for events before it
// looks again: after input (and the frames Dear ImGui needs to settle it),
// after the controller published a change, and when something on screen asked
// for its next frame. Nothing is drawn while the window is iconified; without
// focus, decorative animation pauses and other frames come at most four times
// a second; with focus, animation frames come at most twenty times a second
// (an animation that moves in steps only at its next step),
// and a change while an animation runs is drawn in its next frame; while a
// progress shows, its changes come at most ten times a second.
// The frame-rate cap is the loop's pacing, not this.
//
// Threads: a FrameSchedule is a plain value of the frame loop's thread.
#include <chrono>
#include <optional>

#include "ui/frame_request.h"

namespace ondrel {

using FrameClock = std::chrono::steady_clock;

struct WindowStatus {
    bool focused = false;
    bool iconified = false;
};

class FrameSchedule {
public:
    // Dear ImGui settles hover and click states over the frames after an input frame.
    static constexpr int kSettleFrames = 2;
    static constexpr std::chrono::milliseconds kUnfocusedStep{250};
    static constexpr std::chrono::milliseconds kAnimationStep{50};
    static constexpr std::chrono::milliseconds kProgressStep{100};

    // Input, an expose, a focus or iconify change: draw, then settle.
    void noteInput();
    // The controller published something the window shows.
    void noteChange();
    // A frame that started at `start` was drawn and asked for `request`;
    // `inputLeft`: Dear ImGui keeps queued input events for later frames.
    void noteFrame(FrameClock::time_point start, const FrameRequest& request, bool inputLeft);

    // How long the loop may wait for events before the next frame is due:
    // zero when it is due now, nullopt when only an event can make it due.
    std::optional<FrameClock::duration> waitTime(FrameClock::time_point now, WindowStatus window) const;
    // Whether a frame drawn at `now` is due for the animation alone: no
    // input, change or timed request calls for it, so that only the moving
    // parts of the window need drawing.
    bool onlyAnimationDue(FrameClock::time_point now) const;
    // Whether the frame due now is due for input or the frames that settle
    // it (not only for a change, the animation or a timed request).
    bool inputDue() const { return input_ || settleLeft_ > 0; }

private:
    // The delay of the last frame's timed request.
    FrameClock::duration afterRequest() const;
    // The delay until a stepped animation's next step (zero: smooth).
    FrameClock::duration animationStep() const;
    // When a change noted since is due, `animating` or not.
    FrameClock::time_point changeDueAt(bool animating) const;

    bool input_ = true;  // the first frame is drawn at once
    bool changed_ = false;
    int settleLeft_ = 0;
    FrameClock::time_point lastStart_{};
    FrameClock::time_point changeDrawn_{};  // the start of the last frame that drew the changes
    FrameRequest request_;
};

}  // namespace ondrel
