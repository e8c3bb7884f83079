#include "core/obstacles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <unordered_set>

namespace ondrel {

namespace {

// The entry at `path` itself (links not followed); 0 when there is none.
mode_t kindOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

}  // namespace

void clearObstacles(const std::filesystem::path& folder, const std::vector<FileEntry>& files) {
    std::unordered_set<std::string> listed;
    std::unordered_set<std::string> folders;  // every folder a listed file lies in
    for (const FileEntry& entry : files) {
        listed.insert(entry.path);
        for (size_t slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
            folders.insert(entry.path.substr(0, slash));
        }
    }
    std::error_code ec;
    for (const std::string& path : folders) {
        const mode_t kind = kindOf(folder / path);
        // A link too: it would lead the files inside it out of the game folder.
        if (kind != 0 && kind != S_IFDIR && listed.count(path) == 0) ::unlink((folder / path).c_str());
    }
    for (const std::string& path : listed) {
        if (folders.count(path) == 0 && kindOf(folder / path) == S_IFDIR)
            std::filesystem::remove_all(folder / path, ec);
    }
}

}  // namespace ondrel
