/*
 * Turns the listed paths into a set of files and a set of their parent folders, then compares both
 * with what is on disk. keepsRegularFile predicts from the sets alone what clearObstacles does, so
 * the two must change together. A path in both sets is left alone.
 */
#include "core/update/obstacles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace ondrel {

namespace {

// The entry at `path` itself (links not followed); 0 when there is none.
mode_t kindOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

}  // namespace

ListedLayout::ListedLayout(const std::vector<FileEntry>& files) {
    for (const FileEntry& entry : files) {
        files_.insert(entry.path);
        // Each slash ends one parent: "a/b/c.txt" adds "a" and "a/b"; a path without a slash adds
        // none.
        for (size_t slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
            folders_.insert(entry.path.substr(0, slash));
        }
    }
}

bool ListedLayout::keepsRegularFile(std::string_view path) const {
    const std::string self(path);
    if (isFolder(self) && !isFile(self)) return false;
    // With only "a/b" listed, "a/b/c" gives false because its parent "a/b" is purely a file.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string above(path.substr(0, slash));
        if (isFile(above) && !isFolder(above)) return false;
    }
    return true;
}

void clearObstacles(const std::filesystem::path& folder, const std::vector<FileEntry>& files) {
    const ListedLayout layout(files);
    // Keeps remove_all from throwing; clearing is best effort.
    std::error_code ec;
    for (const std::string& path : layout.folders()) {
        const mode_t kind = kindOf(folder / path);
        // A link too: it would lead the files inside it out of the game folder.
        if (kind != 0 && kind != S_IFDIR && !layout.isFile(path)) ::unlink((folder / path).c_str());
    }
    // Runs after the unlinking because lstat still follows links in a path's parent folders.
    for (const std::string& path : layout.files()) {
        if (!layout.isFolder(path) && kindOf(folder / path) == S_IFDIR) std::filesystem::remove_all(folder / path, ec);
    }
}

}  // namespace ondrel
