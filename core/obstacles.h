#pragma once
// Making room for an update whose layout changed: a file where a listed
// file's folder must go, or a folder where a listed file must go.
#include <filesystem>
#include <vector>

#include "net/manifest.h"

namespace ondrel {

// Removes, inside `folder`, exactly what stands in the way of `files` and
// is not listed itself: a file or link where one of their folders must go,
// and a folder (with what it holds) where one of them must go, when none
// of `files` lies inside it. Nothing else in the game folder is touched.
void clearObstacles(const std::filesystem::path& folder, const std::vector<FileEntry>& files);

}  // namespace ondrel
