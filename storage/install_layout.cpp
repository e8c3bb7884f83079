/*
 * Builds a game's folder path without touching the disk.
 */
#include "storage/install_layout.h"

namespace ondrel {

std::filesystem::path gameDir(const std::filesystem::path& installDir, const std::string& slug) {
    return installDir / slug;
}

}  // namespace ondrel
