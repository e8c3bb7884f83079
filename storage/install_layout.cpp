#include "storage/install_layout.h"

std::filesystem::path gameDir(const std::filesystem::path& installDir, const std::string& slug) {
    return installDir / slug;
}
