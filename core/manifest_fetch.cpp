// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
void Launcher::autoStart() { setState(LauncherState::Connecting, ""); }
void Launcher::retry() { autoStart(); }
void Launcher::fetchManifest(const std::string&, const std::filesystem::path&) {}
