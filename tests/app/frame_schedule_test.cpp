/*
 * Replays short histories of input, changes and drawn frames into a FrameSchedule, then checks
 * what it answers at a chosen moment. Small builder functions make the frame requests and steps,
 * so that each case reads as a list of events with times in milliseconds. One table checks how
 * long the program may wait before the next frame, the other whether that frame is owed to the
 * animation alone. No real time passes: the tests hand over each time point themselves, and a
 * case's steps must stand in the order they happen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_schedule.h"

namespace ondrel {

namespace {

using std::chrono::milliseconds;

// An hour past the clock's epoch, so the negative offsets used by settled() still give time points
// after it.
const FrameClock::time_point kStart{std::chrono::hours(1)};

FrameClock::time_point at(int ms) {
    return kStart + milliseconds(ms);
}

// What happens to the schedule, in order.
struct Step {
    // Only a Frame step carries a time. Input and Change count by their place in the list and
    // leave the other fields at their defaults.
    enum Kind { Input, Change, Frame } kind;
    int startMs = 0;         // Frame: when it started
    FrameRequest request{};  // Frame: what its drawing asked for
    bool inputLeft = false;  // Frame: Dear ImGui kept input for later frames
};

Step input() {
    return {Step::Input};
}
Step change() {
    return {Step::Change};
}
Step frame(int startMs, FrameRequest request = {}, bool inputLeft = false) {
    return {Step::Frame, startMs, request, inputLeft};
}
// `after` adds a timed request to the animation, so one frame can ask for both and a case can
// check which comes first.
FrameRequest animation(std::optional<double> after = std::nullopt) {
    FrameRequest r;
    r.animation = true;
    r.after = after;
    return r;
}

// A frame whose animation moves in steps, the next after `seconds`.
FrameRequest steps(double seconds) {
    // Starts from animation() because the step length only spaces the frames of an animation that
    // is running.
    FrameRequest r = animation();
    r.animationStep = seconds;
    return r;
}

// The first frame and the two that settle it, before 0 ms; then `steps`.
std::vector<Step> settled(std::vector<Step> steps) {
    // Without these three frames a new schedule still owes its first frame and the settling ones,
    // and would answer 0 whatever the case's own steps were. They start at -60, -40 and -20 ms, so
    // a case can begin its own timeline at 0.
    std::vector<Step> all = {frame(-60), frame(-40), frame(-20)};
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}
// A timed request without animation, which is why it still counts in an unfocused window where an
// animation pauses.
FrameRequest after(double seconds) {
    FrameRequest r;
    r.after = seconds;
    return r;
}
// A frame that showed a progress's rows.
FrameRequest progressRows(FrameRequest r = {}) {
    // Adds the rows to the request passed in, so progressRows(animation()) describes a frame with
    // both.
    r.progress.push_back(PixelRect{.x0 = 404, .y0 = 180, .x1 = 936, .y1 = 270});
    return r;
}

// The steps are replayed first; `nowMs` and `window` then belong to the single question asked. A
// `waitMs` of 0 means a frame is due now.
struct Case {
    std::string name;
    std::vector<Step> steps;
    int nowMs;
    WindowStatus window;
    std::optional<int> waitMs;  // nullopt: only an event makes a frame due
};

const WindowStatus kFocused{true, false};
const WindowStatus kUnfocused{false, false};
// Keeps the first flag set as in kFocused, so these cases show that the second one holds frames
// back by itself.
const WindowStatus kIconified{true, true};

// Waits count from the start of the last frame, not from the event. Input ignores the focus, while
// a change in an unfocused window keeps a distance of 250 ms from that frame. When several things
// are pending the soonest decides, and an iconified window waits for an event whatever is pending.
TEST(FrameSchedule, WaitsOnlyWhileNothingIsDue) {
    // Each expected wait is the due time less `nowMs`. A focused animation frame at 0 is followed
    // by one at 50, so at 3 ms 47 remain. Steps of 0.3 s give 300 - 10 = 290, but steps of 0.01 s
    // are held to 50 - 10 = 40. A request after 0.1 s in an unfocused window moves from 100 to
    // 250, leaving 220 at 30 ms; one after 0.6 s is already later and keeps its time, 600 - 100 =
    // 500. A change beside progress rows is due at 100, leaving 70 at 30 ms.
    const Case cases[] = {
        {"the first frame at once", {}, 0, kUnfocused, 0},
        {"the first frame settles too", {frame(0)}, 10, kUnfocused, 0},
        {"nothing asked: waits for events", settled({frame(0)}), 500, kFocused, std::nullopt},
        {"nothing asked, long after", settled({frame(0)}), 3600000, kUnfocused, std::nullopt},
        {"iconified: not even the first frame", {}, 0, kIconified, std::nullopt},
        {"iconified: input waits for the restore", settled({frame(0), input()}), 10, kIconified, std::nullopt},
        {"iconified: animation waits", settled({frame(0, animation())}), 10, kIconified, std::nullopt},

        {"input: at once", settled({frame(0), input()}), 5, kUnfocused, 0},
        {"input: first settling frame", settled({frame(0), input(), frame(20)}), 30, kFocused, 0},
        {"input: second settling frame", settled({frame(0), input(), frame(20), frame(40)}), 50, kFocused, 0},
        {"input: settled after two frames", settled({frame(0), input(), frame(20), frame(40), frame(60)}), 70, kFocused,
         std::nullopt},
        {"input during settling starts over",
         settled({frame(0), input(), frame(20), frame(40), input(), frame(60), frame(80)}), 90, kFocused, 0},
        {"input still queued: the next frame at once", settled({frame(0), input(), frame(20, {}, true)}), 25,
         kUnfocused, 0},
        {"queued input drawn: then settling", settled({frame(0), input(), frame(20, {}, true), frame(40), frame(60)}),
         70, kFocused, 0},

        {"change, focused: at once", settled({frame(0), change()}), 5, kFocused, 0},
        {"change, unfocused: four a second", settled({frame(0), change()}), 100, kUnfocused, 150},
        {"change drawn: waits again", settled({frame(0), change(), frame(10)}), 20, kFocused, std::nullopt},
        {"change after a frame, unfocused, late", settled({frame(0), change()}), 400, kUnfocused, 0},

        {"animation, focused: twenty frames a second", settled({frame(0, animation())}), 3, kFocused, 47},
        {"animation, focused, late: at once", settled({frame(0, animation())}), 80, kFocused, 0},
        {"animation, unfocused: paused", settled({frame(0, animation())}), 3, kUnfocused, std::nullopt},
        {"change during an animation, focused: drawn in its next frame", settled({frame(0, animation()), change()}), 3,
         kFocused, 47},
        {"change during an animation, late: at once", settled({frame(0, animation()), change()}), 60, kFocused, 0},
        {"change during a paused animation, unfocused: four a second", settled({frame(0, animation()), change()}), 100,
         kUnfocused, 150},
        {"animation ends with the screen that asked", settled({frame(0, animation()), frame(17)}), 20, kFocused,
         std::nullopt},
        {"an animation in steps: its frame at the next step", settled({frame(0, steps(0.3))}), 10, kFocused, 290},
        {"an animation in steps: never sooner than twenty a second", settled({frame(0, steps(0.01))}), 10, kFocused,
         40},
        {"an animation in steps, unfocused: paused", settled({frame(0, steps(0.3))}), 10, kUnfocused, std::nullopt},
        {"a change during an animation in steps: drawn in the next twentieth", settled({frame(0, steps(0.3)), change()}),
         10, kFocused, 40},

        {"progress, focused: 100 ms after the frame began", settled({frame(0, after(0.1))}), 30, kFocused, 70},
        {"progress, unfocused: no sooner than 250 ms", settled({frame(0, after(0.1))}), 30, kUnfocused, 220},
        {"a later request, unfocused: its own time", settled({frame(0, after(0.6))}), 100, kUnfocused, 500},
        {"overdue: no negative wait", settled({frame(0, after(0.1))}), 900, kFocused, 0},
        {"the soonest of change and progress", settled({frame(0, after(0.1)), change()}), 30, kFocused, 0},
        {"the soonest of animation and progress, unfocused", settled({frame(0, animation(0.4))}), 100, kUnfocused, 300},

        {"change while progress rows show: ten a second", settled({frame(0, progressRows()), change()}), 30, kFocused,
         70},
        {"change while progress rows show, late: at once", settled({frame(0, progressRows()), change()}), 120,
         kFocused, 0},
        {"change beside progress rows and an animation: the animation's frame first",
         settled({frame(0, progressRows(animation())), change()}), 10, kFocused, 40},
        {"the animation's frame leaves the change for its step",
         settled({frame(0, progressRows(animation())), change(), frame(50, progressRows(animation()))}), 60,
         kFocused, 40},
        {"the change drawn at its step: waits for the next animation frame",
         settled({frame(0, progressRows(animation())), change(), frame(50, progressRows(animation())),
                  frame(100, progressRows(animation()))}),
         110, kFocused, 40},
        {"input beside progress rows: at once", settled({frame(0, progressRows()), input()}), 5, kFocused, 0},
        {"progress rows gone: a change at once", settled({frame(0, progressRows()), frame(100), change()}), 105,
         kFocused, 0},
    };
    for (const Case& c : cases) {
        // A new schedule for each case, since pending input, settling frames and the last frame's
        // request would otherwise carry over.
        FrameSchedule schedule;
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Input:
                schedule.noteInput();
                break;
            case Step::Change:
                schedule.noteChange();
                break;
            case Step::Frame:
                schedule.noteFrame(at(s.startMs), s.request, s.inputLeft);
                break;
            }
        }
        // Asked once, after the last step, so a case checks the state its whole history leaves
        // behind.
        const std::optional<FrameClock::duration> wait = schedule.waitTime(at(c.nowMs), c.window);
        if (!c.waitMs) {
            EXPECT_FALSE(wait.has_value()) << c.name;
            // There is no duration to compare here, and reading the empty optional below would be
            // undefined.
            continue;
        }
        // An assertion rather than an expectation, because the next line reads the value; a
        // failure ends the test and the later cases do not run.
        ASSERT_TRUE(wait.has_value()) << c.name;
        // The cast drops fractions of a millisecond, so the table can hold whole numbers whatever
        // the clock's tick.
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*wait).count(), *c.waitMs) << c.name;
    }
}

// Animation frames with nothing else to draw are drawn in their moving parts
// only; input, a change, settling or a timed request due calls for the whole
// (a change beside progress rows is due at the progress's step).
TEST(FrameSchedule, OnlyTheAnimationDue) {
    struct OnlyCase {
        std::string name;
        std::vector<Step> steps;
        int nowMs;
        bool only;
    };
    // The timed cases sit on both sides of the limit: a request after 0.1 s is not yet due at 50
    // ms, but at exactly 100 ms it is, and the answer turns false. "The first frames" leaves out
    // settled() on purpose, so its settling frames are still owed although an animation is
    // running.
    const OnlyCase cases[] = {
        {"an animation frame", settled({frame(0, animation())}), 50, true},
        {"no animation", settled({frame(0)}), 50, false},
        {"the first frames", {frame(0, animation())}, 50, false},
        {"input", settled({frame(0, animation()), input()}), 50, false},
        {"settling after input", settled({frame(0, animation()), input(), frame(20, animation())}), 70, false},
        {"a change", settled({frame(0, animation()), change()}), 50, false},
        {"progress not due yet", settled({frame(0, animation(0.1))}), 50, true},
        {"progress due", settled({frame(0, animation(0.1))}), 100, false},
        {"a change beside progress rows before its step", settled({frame(0, progressRows(animation())), change()}), 50,
         true},
        {"a change beside progress rows at its step", settled({frame(0, progressRows(animation())), change()}), 100,
         false},
    };
    for (const OnlyCase& c : cases) {
        FrameSchedule schedule;
        for (const Step& s : c.steps) {
            if (s.kind == Step::Input) schedule.noteInput();
            if (s.kind == Step::Change) schedule.noteChange();
            if (s.kind == Step::Frame) schedule.noteFrame(at(s.startMs), s.request, s.inputLeft);
        }
        // No window state is passed, so focus plays no part in this answer. A mismatch is reported
        // by name and the remaining cases still run.
        EXPECT_EQ(schedule.onlyAnimationDue(at(c.nowMs)), c.only) << c.name;
    }
}

}  // namespace

}  // namespace ondrel
