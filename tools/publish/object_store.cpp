/*
 * Fills, lists and prunes a folder of files named by their SHA-256. placeObject tries a hard link
 * first and falls back to copyObject where links are unsupported. objectsOf reads from a manifest
 * which names a generation needs, in the form pruneObjects takes as its keep set. The digest
 * handed to placeObject is not recomputed, so the caller answers for it.
 */
#include "tools/publish/object_store.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "net/manifest.h"
#include "storage/file_io.h"
#include "storage/sha256.h"
#include "tools/publish/file_identity.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/publish_files.h"
#include "tools/publish/published_layout.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// A copy under a temporary name renamed into place: a crash never leaves a
// partial object under a digest's name.
bool copyObject(const fs::path& file, const fs::path& object, std::string& error) {
    // Beside the object, so the rename stays within one file system.
    fs::path temp = object;
    temp += ".copying";
    std::error_code ec;
    // Clears what an interrupted run left, since copy_file refuses an existing target.
    fs::remove(temp, ec);
    fs::copy_file(file, temp, ec);
    if (!ec) fs::permissions(temp, static_cast<fs::perms>(kPublishedFileMode), ec);
    if (!ec) fs::rename(temp, object, ec);
    if (!ec) return true;
    fs::remove(temp, ec);
    error = "cannot copy " + quotedPath(file.string()) + " into the object store: " + ec.message();
    return false;
}

}  // namespace

bool placeObject(const fs::path& objects, const fs::path& file, const std::string& sha256, bool& created,
                 std::string& error) {
    const fs::path object = objects / sha256;
    created = false;
    if (::link(file.c_str(), object.c_str()) == 0) {
        created = true;
        return true;
    }
    int err = errno;
    if (err == EEXIST) {
        // The very file (the same inode): its bytes are the ones just read or
        // checked. Any other is replaced by it: an object changed in place
        // under its name must not stay so.
        const FileStat have = statFile(object, false);
        const FileStat mine = statFile(file, false);
        // Inode numbers are unique only within one device, so both are compared. This case has to
        // return here: renaming one link over another link to the same file does nothing and would
        // leave the temporary name behind.
        if (have.regular && have.inode == mine.inode && have.device == mine.device) return true;
        fs::path temp = object;
        temp += ".linking";
        ::unlink(temp.c_str());
        if (::link(file.c_str(), temp.c_str()) == 0 && ::rename(temp.c_str(), object.c_str()) == 0) return true;
        // Saved before the unlink below can change errno.
        err = errno;
        ::unlink(temp.c_str());
        if (!linkUnsupported(err)) {
            error = "cannot replace " + quotedPath(object.string()) + " in the object store: " + errnoText(err);
            return false;
        }
        return copyObject(file, object, error);  // a replacement: not "created", it stays on failure
    }
    if (!linkUnsupported(err)) {
        error = "cannot link " + quotedPath(file.string()) + " into the object store: " + errnoText(err);
        return false;
    }
    created = copyObject(file, object, error);
    return created;
}

std::optional<std::set<std::string>> objectsOf(const fs::path& generation) {
    std::string json;
    GameManifest manifest;
    // Any failure gives nothing rather than a partial set, which as a keep set would cost needed
    // objects.
    if (!readWholeFile(generation / kManifestFileName, json) ||
        checkManifest(json, manifest).problem != ManifestProblem::None)
        return std::nullopt;
    // Hashes the bytes as read, since the manifest is stored under the digest of its exact text.
    Sha256 hash;
    hash.update(json.data(), json.size());
    std::set<std::string> held{hash.finishHex()};
    for (const FileEntry& entry : manifest.files) {
        held.insert(entry.sha256);
        if (!entry.blocksSha256.empty()) held.insert(entry.blocksSha256);
    }
    return held;
}

void pruneObjects(const fs::path& objects, const std::set<std::string>& keep) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(objects, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Leftover ".copying" and ".linking" names match no digest, so they go too. Names are
        // collected first, so the folder does not change while it is being listed.
        if (!keep.count(it->path().filename().string())) stale.push_back(it->path());
    }
    for (const fs::path& object : stale) fs::remove(object, ec);
}

}  // namespace ondrel
