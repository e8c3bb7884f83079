#pragma once
// The window as assistive technology reads it: the controls and text lines
// of the frame just drawn (ui/frame_controls.h) as a flat list of accessible
// objects under the window, each with its role, name, states and, for a
// progress bar, its value and the figures shown with it; and what to
// announce when the screen or its error changed.
//
// Threads: plain values and functions, safe anywhere.
#include <string>
#include <vector>

#include "ui/frame_controls.h"

namespace ondrel {

struct AccessibleNode {
    DrawnControl control;
    // A progress bar's figures (bytes, speed, time left); a text entry's text.
    std::string text;

    bool operator==(const AccessibleNode&) const = default;
};

// The nodes for `controls` in reading order: a progress bar takes the
// figures of the line right under it, a text entry is named by the line right
// above it and holds what is typed in it.
std::vector<AccessibleNode> accessibleNodes(const std::vector<DrawnControl>& controls);

// What a screen reader says when a screen appears: its text lines up to its
// first control.
std::string screenAnnouncement(const std::vector<AccessibleNode>& nodes);

}  // namespace ondrel
