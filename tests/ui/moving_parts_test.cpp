// Between two animation frames only the parts the frame asked to redraw may
// change: for every screen with an animation (the placeholder scene, the
// spinner) at every scale, whatever differs between frames drawn at two
// moments lies inside the moving parts they reported, and those parts are a
// small share of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_commands.h"
#include "tests/ui/panel_frame.h"
#include "ui/frame_request.h"
#include "ui/layout.h"

namespace ondrel {

namespace {

bool sameQuad(const DrawnQuad& a, const DrawnQuad& b) {
    for (int i = 0; i < 4; ++i) {
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
    }
    return a.colour == b.colour && a.texture == b.texture;
}

bool inside(const DrawnQuad& q, const std::vector<PixelRect>& parts) {
    for (const PixelRect& p : parts) {
        if (q.min.x >= static_cast<float>(p.x0) && q.min.y >= static_cast<float>(p.y0) &&
            q.max.x <= static_cast<float>(p.x1) && q.max.y <= static_cast<float>(p.y1))
            return true;
    }
    return false;
}

// The window at time t, settled, and what its last frame asked for.
struct Drawn {
    std::vector<DrawnQuad> quads;
    FrameRequest request;
};

Drawn drawAt(PanelFrame& frame, RecordedCommands& commands, const LauncherView& view, double t) {
    for (int i = 0; i < 3; ++i) frame.window(commands, view, t);
    takeFrameRequest();
    frame.window(commands, view, t);
    return {frame.allQuads(), takeFrameRequest()};
}

TEST(MovingParts, EverythingThatChangesLiesInTheReportedParts) {
    for (const float scale : {1.0f, 1.25f, 2.0f}) {
        for (const LauncherState state : {LauncherState::Connecting, LauncherState::Verifying, LauncherState::Ready}) {
            SCOPED_TRACE(std::to_string(scale) + " / " + std::to_string(static_cast<int>(state)));
            PanelFrame frame(layout::kWindowHeight, layout::kWindowWidth, scale);
            RecordedCommands commands;
            const LauncherView view = makeView(state);
            const Drawn first = drawAt(frame, commands, view, 0.0);
            ASSERT_TRUE(first.request.animation);
            ASSERT_FALSE(first.request.moving.empty());
            // A spinner on the busy screens, the placeholder's lights and door on all.
            EXPECT_EQ(first.request.moving.size(), state == LauncherState::Ready ? 2u : 3u);

            const ImVec2 window = Scaled{scale}.window();
            double area = 0;
            for (const PixelRect& p : first.request.moving) {
                area += static_cast<double>(p.x1 - p.x0) * (p.y1 - p.y0);
            }
            EXPECT_LT(area, 0.1 * window.x * window.y);

            int changed = 0;
            // Steps over the lights' and the door's cycles and the spinner's.
            for (double t = 0.05; t < 3.7; t += 0.05) {
                const Drawn later = drawAt(frame, commands, view, t);
                ASSERT_EQ(later.quads.size(), first.quads.size()) << t;
                for (size_t i = 0; i < first.quads.size(); ++i) {
                    if (sameQuad(first.quads[i], later.quads[i])) continue;
                    ++changed;
                    EXPECT_TRUE(inside(first.quads[i], first.request.moving)) << "quad " << i << " at " << t;
                    EXPECT_TRUE(inside(later.quads[i], first.request.moving)) << "quad " << i << " at " << t;
                }
            }
            EXPECT_GT(changed, 0);
        }
    }
}

}  // namespace

}  // namespace ondrel
