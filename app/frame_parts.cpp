/*
 * Picks the rectangles a frame redraws, falling back to the whole window when in doubt.
 */
#include "app/frame_parts.h"

namespace ondrel {

std::optional<std::vector<PixelRect>> partsToDraw(const FrameCause& cause, const FrameRequest& request,
                                                  const FrameRequest& shown) {
    if (cause.onlyAnimation) return request.moving;
    // Rows that moved would leave their old pixels behind, so both frames must list equal
    // rectangles.
    const bool rowsStayed = !request.progress.empty() && request.progress == shown.progress;
    if (!cause.onlyProgress || !rowsStayed || shown.inputTimed) return std::nullopt;
    std::vector<PixelRect> parts = request.moving;
    parts.insert(parts.end(), request.progress.begin(), request.progress.end());
    return parts;
}

}  // namespace ondrel
