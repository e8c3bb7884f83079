/*
 * Walks a game folder and sorts what it finds into files to publish and problems that name each
 * refused path. The folder is first resolved to its canonical form, against which link targets are
 * compared. The walk then goes down through real folders, and regular files and links to regular
 * files inside the folder end up in the same path checks. A refusal does not stop the scan, so one
 * run reports as many problems as it can. Both lists are sorted at the end.
 */
#include "tools/publish/game_scan.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "net/protocol_rules.h"
#include "tools/publish/manifest_json.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

const std::string kMaxPathText = std::to_string(kMaxPathBytes) + " bytes";

// Why the launcher's path rule refuses a path, in words an operator can act on.
std::string refusalReason(PathVerdict verdict) {
    switch (verdict) {
    case PathVerdict::Safe:
        break;
    case PathVerdict::Malformed:
        return "the path has an empty, \".\" or \"..\" component";
    case PathVerdict::TooLong:
        return "the path is longer than " + kMaxPathText;
    case PathVerdict::NameTooLong:
        return "a name is longer than " + std::to_string(kMaxNameBytes) +
               " bytes: the launcher's partial download beside it would pass the file system's limit of 255";
    case PathVerdict::BadCharacters:
        return "a name holds a control character or one of \" * : < > ? \\ |, or ends in a dot or a space";
    case PathVerdict::PartialName:
        return "the launcher keeps partial downloads under names ending in \".part\"";
    case PathVerdict::ReservedName:
        return "the launcher keeps its own records (its digest cache, the releases it accepted) under this name at the "
               "top of the game folder";
    }
    return {};
}

// Compares whole components, so /g/demo2/x is not inside /g/demo although the text begins alike.
// Both paths must be canonical, or a ".." could lead out unseen.
bool isInside(const fs::path& root, const fs::path& target) {
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t) return false;
    }
    return t != target.end();  // the root itself is not a file inside it
}

struct Walker {
    fs::path root;  // canonical
    GameScan scan;

    void refuse(const std::string& rel, const std::string& why) {
        scan.problems.push_back("refused " + quotedPath(rel) + ": " + why);
    }

    // Both plain files and resolved links come through here, so no file is listed without passing
    // the UTF-8 and path rules.
    void addFile(const std::string& rel, const fs::path& source) {
        if (!isValidUtf8(rel)) {
            refuse(rel, "the name is not valid UTF-8");
        } else if (const PathVerdict verdict = checkRelativePath(rel); verdict != PathVerdict::Safe) {
            refuse(rel, refusalReason(verdict));
        } else {
            scan.files.push_back({rel, source});
        }
    }

    void addLink(const std::string& rel, const fs::path& link) {
        std::error_code ec;
        // Resolves every link on the way to the target, so a chain that ends outside the folder is
        // caught by the check below. A dangling link or a loop gives an error here.
        const fs::path target = fs::canonical(link, ec);
        if (ec) {
            refuse(rel, "symbolic link whose target cannot be resolved (" + ec.message() + ")");
            return;
        }
        if (!isInside(root, target)) {
            refuse(rel, "symbolic link pointing outside the game folder, to " + quotedPath(target.string()));
            return;
        }
        const fs::file_status status = fs::status(target, ec);
        if (ec || !fs::is_regular_file(status)) {
            refuse(rel, "symbolic link to something other than a file (links to folders are not followed)");
            return;
        }
        // The file is published under the link's own path, while its contents come from the
        // resolved target.
        addFile(rel, target);
    }

    void walk(const fs::path& dir, const std::string& prefix) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            refuse(prefix.empty() ? "." : prefix, "cannot read the folder (" + ec.message() + ")");
            return;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string rel = prefix.empty() ? name : prefix + "/" + name;
            // Does not follow links, so a link to a folder goes to addLink and is refused there.
            // Following it could send the walk round in circles.
            const fs::file_status status = it->symlink_status(ec);
            if (ec) {
                refuse(rel, "cannot read its status (" + ec.message() + ")");
                // The error concerns this entry alone; the remaining entries are still scanned.
                ec.clear();
                continue;
            }
            if (fs::is_directory(status)) {
                // Anything inside would add a "/" and at least one more byte and so pass the
                // limit. This also bounds how deep walk calls itself.
                if (rel.size() >= kMaxPathBytes) {
                    refuse(rel, "the folder is nested too deep: its paths would be longer than " + kMaxPathText);
                } else {
                    walk(it->path(), rel);
                }
            } else if (fs::is_regular_file(status)) {
                addFile(rel, it->path());
            } else if (fs::is_symlink(status)) {
                addLink(rel, it->path());
            } else {
                refuse(rel, "not a regular file");
            }
        }
        // A failed increment turns the iterator into the end iterator, so the loop ends as if the
        // folder were finished. Only `ec` tells the difference.
        if (ec) refuse(prefix.empty() ? "." : prefix, "cannot read the folder to its end (" + ec.message() + ")");
    }
};

}  // namespace

GameScan scanGameFolder(const fs::path& folder) {
    Walker walker;
    std::error_code ec;
    walker.root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(walker.root, ec)) {
        walker.scan.problems.push_back("the game folder " + quotedPath(folder.string()) + " is not a readable folder");
        return walker.scan;
    }
    walker.walk(walker.root, "");
    // Directories are listed in no particular order; sorting makes the result the same for the
    // same tree.
    std::sort(walker.scan.problems.begin(), walker.scan.problems.end());
    std::sort(walker.scan.files.begin(), walker.scan.files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return walker.scan;
}

std::string quotedPath(const std::string& path) {
    std::string out = "\"";
    // Read as unsigned char, because bytes from 0x80 up could be negative as char and would then
    // count as below 0x20. They pass unchanged, while a newline becomes \x0A, so a name cannot
    // break up the message.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace ondrel
