#pragma once
// The launcher without a window, for a terminal or a script (a dedicated
// server has no display): `ondrel-launcher --headless install|verify|status`.
// It drives the same controller the window does, with the product's hooks
// (the release check included), on the same settings, digest cache, partial
// files and accepted releases, under the same one-launcher lock; it never
// touches a window system.
//
// Thread-safety: the main thread, before any other thread starts (it sets
// the process's signal mask).

namespace ondrel {

// Exit statuses besides 0 (done).
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNeedsDownload = 3;  // verify: the folder does not hold the release

// Runs the command line `argv` names (anything after the program's name)
// and returns the process's exit status.
int runCommandLine(int argc, char** argv);

}  // namespace ondrel
