#include "ui/asset_dirs.h"

#include <system_error>

#include "storage/settings.h"

namespace ondrel {

std::filesystem::path findAssetDir(const std::filesystem::path& exeDir) {
    const std::filesystem::path beside = exeDir / "assets";
    const std::filesystem::path installed = (exeDir / ".." / "share" / "ondrel-launcher" / "assets").lexically_normal();
    for (const std::filesystem::path& dir : {beside, installed}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    return beside;
}

std::filesystem::path assetDir() {
    return findAssetDir(exeDir());
}

}  // namespace ondrel
