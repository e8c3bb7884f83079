// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
void Launcher::recheck(bool) {}
void Launcher::verifyFiles(const std::filesystem::path&, const GameManifest&, bool) {}
