// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
#include "core/game_launch.h"
bool Launcher::launchGame(std::string&) { return false; }
bool spawnDetached(const std::filesystem::path&, const std::filesystem::path&, std::string&) { return false; }
