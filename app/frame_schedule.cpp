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
    settleLeft_ = input_ ? kSettleFrames : std::max(settleLeft_ - 1, 0);
    input_ = inputLeft;
    changed_ = false;
    lastStart_ = start;
    request_ = request;
}

std::optional<FrameClock::duration> FrameSchedule::waitTime(FrameClock::time_point now, WindowStatus window) const {
    if (window.iconified) return std::nullopt;
    if (input_ || settleLeft_ > 0) return FrameClock::duration::zero();

    const FrameClock::duration least =
        window.focused ? FrameClock::duration::zero() : FrameClock::duration(kUnfocusedStep);
    std::optional<FrameClock::time_point> due;
    const auto consider = [&](FrameClock::duration after) {
        const FrameClock::time_point at = lastStart_ + std::max(after, least);
        if (!due || at < *due) due = at;
    };
    if (changed_) consider(FrameClock::duration::zero());
    if (request_.animation && window.focused) consider(kAnimationStep);
    if (request_.after) consider(afterRequest());
    if (!due) return std::nullopt;
    return std::max(*due - now, FrameClock::duration::zero());
}

bool FrameSchedule::onlyAnimationDue(FrameClock::time_point now) const {
    if (input_ || settleLeft_ > 0 || changed_ || !request_.animation) return false;
    return !request_.after || lastStart_ + afterRequest() > now;
}

FrameClock::duration FrameSchedule::afterRequest() const {
    return std::chrono::duration_cast<FrameClock::duration>(
        std::chrono::duration<double>(request_.after.value_or(0.0)));
}

}  // namespace ondrel
