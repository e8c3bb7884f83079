#pragma once
// What a drawn frame asks of the frame loop: when the next one is needed for
// something on screen that changes by itself. Drawing code adds requests
// during a frame; the loop takes them after it.
#include <optional>

namespace ondrel {

struct FrameRequest {
    // Decorative motion (the spinner, the placeholder scene): the next
    // refresh while the window has focus; the loop may pause it otherwise.
    bool animation = false;
    // Something informative changes with time (a progress line, a text
    // caret): the soonest delay in seconds after which it looks different.
    std::optional<double> after;
};

void requestAnimationFrame();
void requestFrameAfter(double seconds);
// The requests of Dear ImGui's own clock in the current frame: keys held down
// repeat, the caret of an active text field blinks.
void requestInputFrames();
// The requests made since the last call; clears them.
FrameRequest takeFrameRequest();

}  // namespace ondrel
