#pragma once
// Where the launcher's optional assets (fonts, art) live: the "assets" folder
// beside the executable, as in the build tree, or else the share folder of an
// installation (<prefix>/bin/ondrel-launcher with <prefix>/share/ondrel-launcher/assets).
#include <filesystem>

namespace ondrel {

// The first of the two folders that exists, for an executable in `exeDir`;
// the one beside the executable when neither does.
std::filesystem::path findAssetDir(const std::filesystem::path& exeDir);
// findAssetDir for the running program.
std::filesystem::path assetDir();

}  // namespace ondrel
