// Which parts of the window a frame draws: a table of causes and requests
// against the rectangles drawn, or the whole window.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/frame_parts.h"

namespace ondrel {

namespace {

// Lies left of both row rectangles without touching them, so a result shows plainly which group
// was drawn.
const PixelRect kLights{.x0 = 10, .y0 = 10, .x1 = 40, .y1 = 30};
const PixelRect kRows{.x0 = 404, .y0 = 180, .x1 = 936, .y1 = 270};
// The same size as kRows but 20 pixels lower, so position is the only difference a comparison can
// find.
const PixelRect kMovedRows{.x0 = 404, .y0 = 200, .x1 = 936, .y1 = 290};

// The animation flag follows from `moving`: a request without moving rectangles is one without
// animation.
FrameRequest request(std::vector<PixelRect> moving, std::vector<PixelRect> progress, bool inputTimed = false) {
    FrameRequest r;
    r.animation = !moving.empty();
    r.moving = std::move(moving);
    r.progress = std::move(progress);
    r.inputTimed = inputTimed;
    return r;
}

// The expected lists come from equality of vectors, so order counts: moving parts stand before
// progress rows. The rows are drawn alone only if the new request and the one on screen have the
// same, non-empty progress rectangles and the shown frame was not timed for input.
TEST(FrameParts, WholeOrOnlyWhatChanges) {
    struct Case {
        const char* name;
        FrameCause cause;
        FrameRequest now;
        FrameRequest shown;
        // An empty optional means the whole window, which is not the same as an empty list of
        // parts.
        std::optional<std::vector<PixelRect>> parts;
    };
    const Case cases[] = {
        {"the animation alone: its moving parts", {true, false}, request({kLights}, {kRows}), request({kLights}, {kRows}),
         std::vector<PixelRect>{kLights}},
        {"a progress step: its rows and the moving parts", {false, true}, request({kLights}, {kRows}),
         request({kLights}, {kRows}), std::vector<PixelRect>{kLights, kRows}},
        {"a progress step without animation", {false, true}, request({}, {kRows}), request({}, {kRows}),
         std::vector<PixelRect>{kRows}},
        {"rows that moved (a file name wrapped)", {false, true}, request({}, {kMovedRows}), request({}, {kRows}),
         std::nullopt},
        {"rows just appeared (a new screen)", {false, true}, request({}, {kRows}), request({}, {}), std::nullopt},
        {"more than the progress changed", {false, false}, request({}, {kRows}), request({}, {kRows}), std::nullopt},
        {"a caret's or a held key's frame", {false, true}, request({}, {kRows}), request({}, {kRows}, true),
         std::nullopt},
        {"no progress shown", {false, true}, request({kLights}, {}), request({kLights}, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, since every case fails on the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partsToDraw(c.cause, c.now, c.shown), c.parts);
    }
}

}  // namespace

}  // namespace ondrel
