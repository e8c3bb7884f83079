/*
 * Locates the assets folder through installedDataDir(), asking afresh on each call without caching
 * the answer.
 */
#include "ui/asset_dirs.h"

#include "storage/settings.h"

namespace ondrel {

std::filesystem::path findAssetDir(const std::filesystem::path& exeDir) {
    return installedDataDir(exeDir, "assets");
}

std::filesystem::path assetDir() {
    return findAssetDir(exeDir());
}

}  // namespace ondrel
