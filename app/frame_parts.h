#pragma once
// Which parts of the window a frame draws: the whole window, or only the
// rectangles that change (the animation's, a progress's rows) where the rest
// stays as shown last.
//
// Threads: plain values and functions, safe anywhere.
#include <optional>
#include <vector>

#include "ui/frame_request.h"

namespace ondrel {

struct FrameCause {
    // Due for the animation alone (FrameSchedule::onlyAnimationDue).
    bool onlyAnimation = false;
    // Due without input, with a snapshot that differs from the one shown
    // only in a progress's figures (onlyProgressChanged).
    bool onlyProgress = false;
};

// The rectangles to draw for a frame of `cause` that asked for `request`,
// after a frame that asked for `shown`; nullopt: the whole window. A
// progress's frame draws its rows only while they lie where they lay, and
// never when the frame came for a caret or a held key.
std::optional<std::vector<PixelRect>> partsToDraw(const FrameCause& cause, const FrameRequest& request,
                                                  const FrameRequest& shown);

}  // namespace ondrel
