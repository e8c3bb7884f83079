#pragma once
// What a panel of the window draws from in one frame: the controller's
// snapshot, the commands its controls call, the scale and the fonts.
//
// Threads: the frame loop's thread, for one frame.
#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_view.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace ondrel {

struct PanelInput {
    LauncherCommands& commands;
    const LauncherView& view;
    const Scaled& px;
    const UiFonts& fonts;
};

}  // namespace ondrel
