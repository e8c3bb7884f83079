#pragma once
// What changed between two snapshots of the controller, as the window sees it.
//
// Threads: plain functions, safe anywhere.
#include "core/controller/launcher_view.h"

namespace ondrel {

// True when `now` differs from `shown` in nothing but a progress's figures
// (bytes done, speed, the file at work, the check's share), or not at all:
// the window changes only in its progress rows.
bool onlyProgressChanged(const LauncherView& shown, const LauncherView& now);

}  // namespace ondrel
