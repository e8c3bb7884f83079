#pragma once
// The settings under the game card: the installation folder, the speed
// limit (whose field the download screen shows too), the interface scale,
// closing after the game starts; and the toggle that opens them.
//
// Threads: the frame loop's thread.
#include <string>

#include "ui/panel_input.h"

namespace ondrel {

class SettingsPanel {
public:
    // The toggle and, when open, the panel, `width` wide from the cursor's x,
    // in an area of its own that scrolls: the column that holds them never
    // needs to scroll past `actionTop` (the y of the screen's main action in
    // the column), so that action stays in view.
    void draw(const PanelInput& in, float width, float actionTop);
    // The speed limit field with its label and, when its text was refused,
    // the reason beside it; from `left`, in a column `width` wide.
    void drawSpeedLimitField(const PanelInput& in, float left, float width);
    // The speed limit field shows the controller's limit again, without a reason beside it.
    void fillSpeedLimitField(const LauncherView& view);

    bool open() const { return open_; }
    // What the installation folder and speed limit fields hold.
    std::string installDirText() const { return installDirInput_; }
    std::string speedLimitText() const { return speedLimitInput_; }
    // The speed limit field's text was not taken: the reason shows beside it.
    bool speedLimitRefused() const { return speedLimitRefused_; }

private:
    void drawInterfaceScaleChoice(const PanelInput& in, float left, float width);
    void drawRows(const PanelInput& in, float left, float width);

    bool open_ = false;
    char installDirInput_[512] = {};
    char speedLimitInput_[32] = {};
    bool speedLimitRefused_ = false;  // the text in the field was not taken
    float rowsHeight_ = 0.0f;         // the open panel's rows, in the last frame they were drawn
};

}  // namespace ondrel
