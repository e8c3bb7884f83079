#pragma once
// What a run without a window shows while it works, on the error stream: on
// a terminal one line redrawn in place at most four times a second (a bar,
// bytes, speed, time left); into a file or a pipe a line at most every five
// seconds, so a log of a long install stays short.
//
// Thread-safety: one thread.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/controller/launcher_view.h"

namespace ondrel {

class ProgressLine {
public:
    ProgressLine(std::FILE* out, bool terminal);
    // The line for `view` (a running start-up, check or download), when its
    // time has come.
    void show(const LauncherView& view);
    // Ends the redrawn line, so that what follows starts on a line of its own.
    void finish();

private:
    std::FILE* out_;
    const bool terminal_;
    const std::chrono::milliseconds period_;
    std::chrono::steady_clock::time_point last_{};
    bool drawn_ = false;  // a line is on the terminal without its newline
};

// The line for `view`: the state's words and, while downloading, a bar of
// `barWidth` characters and the figures.
std::string progressText(const LauncherView& view, int barWidth);

}  // namespace ondrel
