#pragma once
// What a drawn frame asks of the frame loop: when the next one is needed for
// something on screen that changes by itself. Drawing code adds requests
// during a frame; the loop takes them after it.
//
// Threads: the requests belong to the one thread that draws the frames.
#include <imgui.h>

#include <optional>
#include <vector>

namespace ondrel {

// A rectangle of window pixels, x0..x1 by y0..y1 (ends excluded), y downwards.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool operator==(const PixelRect&) const = default;
};

struct FrameRequest {
    // Decorative motion (the spinner, the placeholder scene): frames at the
    // animation's pace while the window has focus; the loop may pause it
    // otherwise.
    bool animation = false;
    // When every animation on screen moves in steps: the seconds until the
    // next step, when its frame is due (never sooner than the animation's
    // pace). Unset while any animation moves smoothly (the spinner).
    std::optional<double> animationStep;
    // Something informative changes with time (a progress line, a text
    // caret): the soonest delay in seconds after which it looks different.
    std::optional<double> after;
    // Where the animation's pixels change; between its frames the rest of
    // the window stays as it was drawn.
    std::vector<PixelRect> moving;
    // Where a progress shows (a bar and its figures): a frame that only
    // moves the progress on may draw these rows alone.
    std::vector<PixelRect> progress;
    // The timed request is Dear ImGui's own (a caret, a held key): the frame
    // it asks for is drawn whole.
    bool inputTimed = false;
};

// The animated part min..max of `drawList` (clipped to its clip rectangle)
// looks different in the next frame; with `nextStep`, only after that many
// seconds (an animation that moves in steps).
void requestAnimationFrame(const ImDrawList* drawList, ImVec2 min, ImVec2 max,
                           std::optional<double> nextStep = std::nullopt);
void requestFrameAfter(double seconds);
// The rows min..max of `drawList` (clipped to its clip rectangle) show a
// progress that moves on without the rest of the window changing.
void requestProgressRows(const ImDrawList* drawList, ImVec2 min, ImVec2 max);
// The requests of Dear ImGui's own clock in the current frame: keys held down
// repeat, the caret of an active text field blinks.
void requestInputFrames();
// The requests made since the last call; clears them.
FrameRequest takeFrameRequest();

}  // namespace ondrel
