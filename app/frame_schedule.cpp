#include "app/frame_schedule.h"

#include <algorithm>

namespace ondrel {

void FrameSchedule::noteInput() {
    input_ = true;
}

void FrameSchedule::noteChange() {
    changed_ = true;
}

void FrameSchedule::noteFrame(FrameClock::time_point start, const FrameRequest& request, bool inputLeft) {
    // A frame for the animation alone leaves a change not yet due for later.
    if (!onlyAnimationDue(start)) {
        changed_ = false;
        changeDrawn_ = start;
    }
    settleLeft_ = input_ ? kSettleFrames : std::max(settleLeft_ - 1, 0);
    input_ = inputLeft;
    lastStart_ = start;
    request_ = request;
}

std::optional<FrameClock::duration> FrameSchedule::waitTime(FrameClock::time_point now, WindowStatus window) const {
    if (window.iconified) return std::nullopt;
    if (input_ || settleLeft_ > 0) return FrameClock::duration::zero();

    const FrameClock::duration least =
        window.focused ? FrameClock::duration::zero() : FrameClock::duration(kUnfocusedStep);
    std::optional<FrameClock::time_point> due;
    const auto consider = [&](FrameClock::time_point at) {
        at = std::max(at, lastStart_ + least);
        if (!due || at < *due) due = at;
    };
    const bool animating = request_.animation && window.focused;
    if (changed_) consider(changeDueAt(animating));
    if (animating) consider(lastStart_ + std::max<FrameClock::duration>(kAnimationStep, animationStep()));
    if (request_.after) consider(lastStart_ + afterRequest());
    if (!due) return std::nullopt;
    return std::max(*due - now, FrameClock::duration::zero());
}

bool FrameSchedule::onlyAnimationDue(FrameClock::time_point now) const {
    if (input_ || settleLeft_ > 0 || !request_.animation) return false;
    if (changed_ && changeDueAt(true) <= now) return false;
    return !request_.after || lastStart_ + afterRequest() > now;
}

FrameClock::time_point FrameSchedule::changeDueAt(bool animating) const {
    // While an animation runs, a change joins its next frame: the window
    // stays at twenty frames a second however often the controller publishes.
    FrameClock::time_point at = lastStart_ + (animating ? kAnimationStep : FrameClock::duration::zero());
    // While a progress shows, ten of its changes a second at most.
    if (!request_.progress.empty()) at = std::max(at, changeDrawn_ + kProgressStep);
    return at;
}

FrameClock::duration FrameSchedule::animationStep() const {
    return std::chrono::duration_cast<FrameClock::duration>(
        std::chrono::duration<double>(request_.animationStep.value_or(0.0)));
}

FrameClock::duration FrameSchedule::afterRequest() const {
    return std::chrono::duration_cast<FrameClock::duration>(
        std::chrono::duration<double>(request_.after.value_or(0.0)));
}

}  // namespace ondrel
