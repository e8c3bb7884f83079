#pragma once
// Walks a game folder and lists what a publication of it holds, together with
// every reason a file cannot be published.
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel {

struct SourceFile {
    std::string path;              // relative, "/" separated, as the manifest spells it
    std::filesystem::path source;  // the file to read (for a link inside the folder, its target)
};

struct GameScan {
    std::vector<SourceFile> files;      // ordered byte-wise by path
    std::vector<std::string> problems;  // one line per refused entry, naming it
};

// Regular files are published as they are. A symbolic link is published as
// the file it names when that file lies inside `folder`; a link that leads
// outside, dangles or names a folder is refused, as is any other kind of
// entry, every name that is not UTF-8 and every path the launcher's
// safe-path rule would reject. Empty folders are not published (the manifest
// lists files only).
GameScan scanGameFolder(const std::filesystem::path& folder);

// `path` quoted for a message, with control and other unprintable bytes
// written as \xNN so that a hostile name cannot garble the terminal.
std::string quotedPath(const std::string& path);

}  // namespace ondrel
