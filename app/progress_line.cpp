/*
 * Turns a launcher view into one line of text and writes it to a stream at a limited rate. The
 * writer remembers when it last wrote and whether a terminal line is still open; finish() closes
 * that line and belongs after the last show(), before other output.
 */
#include "app/progress_line.h"

#include <algorithm>

#include "ui/texts.h"

namespace ondrel {

namespace {

constexpr int kBarWidth = 30;

std::string bar(double fraction, int width) {
    // The clamp keeps the fill between the brackets. The cast rounds down: at width 30, 0.5 fills
    // 15 places and 0.99 fills 29.
    const auto filled = static_cast<size_t>(std::clamp(fraction, 0.0, 1.0) * width);
    // One string filled in place: GCC 12 at -O3 warns falsely about
    // concatenated temporaries here.
    std::string text(static_cast<size_t>(width) + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, filled, '#');
    return text;
}

}  // namespace

std::string progressText(const LauncherView& v, int barWidth) {
    switch (v.state) {
    case LauncherState::Connecting:
        return connectingText();
    case LauncherState::Verifying:
        return checkingTitle() + " " + std::to_string(static_cast<int>(v.verifyFraction * 100.0)) + " %";
    case LauncherState::Downloading:
        return bar(downloadFraction(v), barWidth) + " " + downloadStatistics(v);
    case LauncherState::Ready:
    case LauncherState::NeedsDownload:
        return gameStatusText(v);
    case LauncherState::Error:
        return describeFailure(v.failure);
    }
    return {};
}

ProgressLine::ProgressLine(std::FILE* out, bool terminal)
    : out_(out), terminal_(terminal), period_(terminal ? 250 : 5000) {}

void ProgressLine::show(const LauncherView& view) {
    const auto now = std::chrono::steady_clock::now();
    // A zero `last_` means nothing was written yet, so the first call gets through at once. Calls
    // within the period are dropped, not queued.
    if (last_ != std::chrono::steady_clock::time_point{} && now - last_ < period_) return;
    last_ = now;
    const std::string text = progressText(view, kBarWidth);
    if (terminal_) {
        // Back to the line's start and the rest of the line cleared.
        std::fprintf(out_, "\r\033[K%s", text.c_str());
        drawn_ = true;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void ProgressLine::finish() {
    // Only terminal output leaves a line open, so a log gets no blank line, nor does a second call
    // add one.
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
    std::fflush(out_);
}

}  // namespace ondrel
