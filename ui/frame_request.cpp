#include "ui/frame_request.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace ondrel {

namespace {

// One frame loop draws on one thread; the requests belong to it.
FrameRequest pending;
// An animation of this frame moves smoothly: no step delay holds.
bool smoothAnimation = false;

// Dear ImGui's caret: shown while its timer is at most 0 (just after an
// edit) and for the first 0.8 s of every 1.2 s after that.
constexpr double kCaretShown = 0.8;
constexpr double kCaretPeriod = 1.2;

double untilCaretChanges(double timer) {
    if (timer <= 0.0) return kCaretShown - timer;
    const double phase = std::fmod(timer, kCaretPeriod);
    return phase <= kCaretShown ? kCaretShown - phase : kCaretPeriod - phase;
}

// The whole pixels that hold any part of min..max inside the draw list's clip
// rectangle, added to `rects` unless there are none.
void addClipped(std::vector<PixelRect>& rects, const ImDrawList* drawList, ImVec2 min, ImVec2 max) {
    const ImVec2 clipMin = drawList->GetClipRectMin();
    const ImVec2 clipMax = drawList->GetClipRectMax();
    const PixelRect r{.x0 = static_cast<int>(std::floor(std::fmax(min.x, clipMin.x))),
                      .y0 = static_cast<int>(std::floor(std::fmax(min.y, clipMin.y))),
                      .x1 = static_cast<int>(std::ceil(std::fmin(max.x, clipMax.x))),
                      .y1 = static_cast<int>(std::ceil(std::fmin(max.y, clipMax.y)))};
    if (r.x0 < r.x1 && r.y0 < r.y1) rects.push_back(r);
}

}  // namespace

void requestAnimationFrame(const ImDrawList* drawList, ImVec2 min, ImVec2 max, std::optional<double> nextStep) {
    pending.animation = true;
    if (!nextStep || !(*nextStep >= 0.0)) {
        smoothAnimation = true;
    } else if (!pending.animationStep || *nextStep < *pending.animationStep) {
        pending.animationStep = nextStep;
    }
    addClipped(pending.moving, drawList, min, max);
}

void requestProgressRows(const ImDrawList* drawList, ImVec2 min, ImVec2 max) {
    addClipped(pending.progress, drawList, min, max);
}

void requestFrameAfter(double seconds) {
    if (!(seconds >= 0.0)) seconds = 0.0;    // also NaN
    if (seconds > 3600.0) seconds = 3600.0;  // stays a representable clock duration
    if (!pending.after || seconds < *pending.after) pending.after = seconds;
}

void requestInputFrames() {
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; ++key) {
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(key))) {
            requestFrameAfter(0.0);
            pending.inputTimed = true;
            return;
        }
    }
    const ImGuiInputTextState* text = ImGui::GetInputTextState(ImGui::GetActiveID());
    // A millisecond late, so that the timer has passed the edge when drawn.
    if (text && ImGui::GetIO().ConfigInputTextCursorBlink) {
        requestFrameAfter(untilCaretChanges(text->CursorAnim) + 0.001);
        pending.inputTimed = true;
    }
}

FrameRequest takeFrameRequest() {
    FrameRequest taken = pending;
    if (smoothAnimation) taken.animationStep.reset();
    pending = FrameRequest{};
    smoothAnimation = false;
    return taken;
}

}  // namespace ondrel
