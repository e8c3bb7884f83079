// TEMPORARY STUB: replaced by the real implementation before submission.
#include "ui/launcher_ui.h"
void LauncherUi::drawSettingsPanel(Launcher&, float) {}
