// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
void Launcher::startDownload() {}
void Launcher::runDownload(std::string, std::filesystem::path, GameManifest, std::vector<uint64_t>) {}
