#pragma once
// The object store beside the generations (kObjectsFolder): every file,
// block index and manifest of the kept generations under its own SHA-256,
// served at /api/objects/<sha256>. An object is a hard link to its copy in a
// generation, so it takes no second copy on disk (a copy, written whole
// under a temporary name first, only where the file system refuses links).
// A name always holds the same bytes, so a cache in front of the server may
// keep it for good (hence served copies are never edited in place, and a
// publication replaces an object it finds under its name unless it is the
// very copy it checked); the objects of the generations kept after a switch stay,
// so that downloads begun from the replaced one finish.
//
// Thread-safety: a publication runs on one thread, under the output lock.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace ondrel {

// Puts `file` in the store at `objects` under `sha256` (its digest). An
// object already there is kept when it is `file` itself (a hard link to
// it); any other is replaced by `file` in one rename, as its bytes may have
// been changed in place. `created` tells whether this call made a new name.
// False with `error` set.
bool placeObject(const std::filesystem::path& objects, const std::filesystem::path& file, const std::string& sha256,
                 bool& created, std::string& error);

// The objects a generation's manifest names: the manifest itself, its
// files and their block indexes; nothing when it cannot be read.
std::optional<std::set<std::string>> objectsOf(const std::filesystem::path& generation);

// Removes every object of the store not in `keep`.
void pruneObjects(const std::filesystem::path& objects, const std::set<std::string>& keep);

}  // namespace ondrel
