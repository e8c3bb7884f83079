#pragma once
// Making room for an update whose layout changed: a file where a listed
// file's folder must go, or a folder where a listed file must go.
//
// Thread-safety: plain functions and a value type; a ListedLayout is
// read-only once made.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "net/manifest.h"

namespace ondrel {

// The listed files of a manifest and every folder they lie in.
class ListedLayout {
public:
    explicit ListedLayout(const std::vector<FileEntry>& files);

    bool isFile(const std::string& path) const { return files_.count(path) != 0; }
    bool isFolder(const std::string& path) const { return folders_.count(path) != 0; }
    // Whether clearObstacles leaves a regular file at `path` where it is:
    // not where a listed file's folder must go, nor inside a folder standing
    // where a listed file must go.
    bool keepsRegularFile(std::string_view path) const;
    const std::unordered_set<std::string>& files() const { return files_; }
    const std::unordered_set<std::string>& folders() const { return folders_; }

private:
    std::unordered_set<std::string> files_;
    std::unordered_set<std::string> folders_;
};

// Removes, inside `folder`, exactly what stands in the way of `files` and
// is not listed itself: a file or link where one of their folders must go,
// and a folder (with what it holds) where one of them must go, when none
// of `files` lies inside it. Nothing else in the game folder is touched.
void clearObstacles(const std::filesystem::path& folder, const std::vector<FileEntry>& files);

}  // namespace ondrel
