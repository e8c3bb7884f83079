// Which snapshot changes touch only a progress's rows.
#include <gtest/gtest.h>

#include <functional>

#include "ui/view_change.h"

namespace ondrel {

namespace {

// Applies one change at a time to a copy of a running download and asks whether redrawing the
// progress rows would be enough.
TEST(ViewChange, OnlyTheFiguresOfAProgress) {
    LauncherView shown;
    shown.state = LauncherState::Downloading;
    shown.gameName = "Ondrel Quest";
    shown.pendingBytes = 100 << 20;
    shown.downloadedBytes = 10 << 20;
    shown.currentFile = "data/a.pak";
    struct Case {
        const char* name;
        // Edits the copy in place; the empty one for "nothing" shows that two equal views count as
        // a progress change too.
        std::function<void(LauncherView&)> change;
        bool onlyProgress;
    };
    const Case cases[] = {
        {"nothing", [](LauncherView&) {}, true},
        {"bytes done", [](LauncherView& v) { v.downloadedBytes += 1; }, true},
        {"speed", [](LauncherView& v) { v.speed = 2e6; }, true},
        {"the file at work", [](LauncherView& v) { v.currentFile = "data/b.pak"; }, true},
        {"the check's share", [](LauncherView& v) { v.verifyFraction = 0.5; }, true},
        {"the screen", [](LauncherView& v) { v.state = LauncherState::Ready; }, false},
        {"a failure", [](LauncherView& v) { v.failure.kind = FailureKind::NoConnection; }, false},
        {"the bytes to fetch", [](LauncherView& v) { v.pendingBytes += 1; }, false},
        {"the speed limit", [](LauncherView& v) { v.speedLimit = "2"; }, false},
        {"bytes and the screen", [](LauncherView& v) {
             // A changed figure must not hide the other change: downloadedBytes alone would give
             // true, but checkPaused with it makes the answer false.
             v.downloadedBytes += 1;
             v.checkPaused = true;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that changes do not add up from row to row.
        LauncherView now = shown;
        c.change(now);
        EXPECT_EQ(onlyProgressChanged(shown, now), c.onlyProgress);
    }
}

}  // namespace

}  // namespace ondrel
