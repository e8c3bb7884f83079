#pragma once
// The right-hand panel: the screen of the controller's state in a column
// that scrolls where it does not fit, and the footer with the server's name
// and the support button. Every new screen gives its main action the focus.
//
// Threads: the frame loop's thread.
#include "ui/navigation.h"
#include "ui/panel_input.h"
#include "ui/settings_panel.h"

namespace ondrel {

class MainPanel {
public:
    // The panel with its left edge at `x`, `width` wide, in a window `height`
    // tall; the game card holds `settings`.
    void draw(const PanelInput& in, SettingsPanel& settings, float x, float width, float height);

private:
    void drawColumn(const PanelInput& in, SettingsPanel& settings, float x, float width, float footerY);
    void drawScreen(const PanelInput& in, SettingsPanel& settings, float left, float width);
    void drawCheckScreen(const PanelInput& in, float left, float width);
    void drawGameCard(const PanelInput& in, SettingsPanel& settings, float left, float width);
    void drawDownloadScreen(const PanelInput& in, SettingsPanel& settings, float left, float width);
    // A screen's main action (filled with the accent), which takes the focus
    // when its screen appears.
    bool drawPrimaryButton(const PanelInput& in, const char* id, const char* label, ImVec2 size);

    bool downloadLimitFilled_ = false;  // the field shows the limit since this download screen came
    // The screen in the last frame, and whether the focus goes to this
    // screen's main action (or away, where it has none) in this one.
    bool shown_ = false;
    LauncherState state_ = LauncherState::Connecting;
    bool focusPrimary_ = false;
    FocusWatch focusWatch_;
};

}  // namespace ondrel
