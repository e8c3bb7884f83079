#pragma once
// The window's layout. Every length is written for the 980 × 600 window
// (interface scale 1) and drawn at the interface scale through Scaled: the
// window, the columns, the fonts, the art and every fixed size grow together,
// so that the window at scale 2 looks like the one at scale 1 with twice the
// pixels.
//
// Threads: plain values and functions, safe anywhere.
#include <imgui.h>

#include <cmath>

namespace ondrel {

// Lengths of the layout at interface scale 1.
namespace layout {
constexpr float kWindowWidth = 980.0f;
constexpr float kWindowHeight = 600.0f;
// The art column on the left and the separator line on its right edge.
constexpr float kArtColumnWidth = 360.0f;
constexpr float kSeparatorWidth = 2.0f;
// The header strip at the foot of the art column: the logo, the title and
// the version line, each placed from the window's bottom edge.
constexpr float kStripHeight = 118.0f;
constexpr ImVec2 kLogoFromBottom{28.0f, 98.0f};
constexpr float kLogoCell = 3.0f;
constexpr ImVec2 kTitleFromBottom{60.0f, 104.0f};
constexpr ImVec2 kVersionFromBottom{30.0f, 52.0f};
// The main panel right of the art column, 44 from it and from the window's right edge.
constexpr float kPanelX = 404.0f;
constexpr float kPanelRightMargin = 44.0f;
constexpr float kPanelWidth = kWindowWidth - kPanelX - kPanelRightMargin;
// The panel's column starts here and ends above the footer line, which sits
// kFooterRise above the window's bottom edge.
constexpr float kColumnTop = 56.0f;
constexpr float kFooterRise = 52.0f;
// Room left under the last element of a scrolling region, so that its
// border, shadow or focus ring stays whole when scrolled to the end.
constexpr float kEdgeRoom = 4.0f;
// The buttons that carry each screen's main action, as wide as the panel.
constexpr float kMainButtonHeight = 64.0f;
constexpr float kRetryButtonHeight = 54.0f;
constexpr ImVec2 kSupportButton{150.0f, 36.0f};
// Font sizes in pixels.
constexpr float kRegularFont = 17.0f;
constexpr float kSmallFont = 14.0f;
constexpr float kBoldFont = 24.0f;
constexpr float kTitleFont = 40.0f;
}  // namespace layout

// Lengths of the layout turned into pixels at one interface scale, rounded to
// whole pixels so that lines, borders and text baselines stay sharp.
struct Scaled {
    float scale = 1.0f;

    float operator()(float length) const { return std::round(length * scale); }
    ImVec2 operator()(ImVec2 length) const { return ImVec2((*this)(length.x), (*this)(length.y)); }
    // The window's size in pixels.
    ImVec2 window() const { return (*this)(ImVec2(layout::kWindowWidth, layout::kWindowHeight)); }
};

}  // namespace ondrel
