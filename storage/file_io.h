#pragma once
// Whole-file reads and crash-safe whole-file replacement for the launcher's
// own small text files (config.ini, .ondrel_state). Every descriptor is opened
// close-on-exec, so none of them leaks into the game process.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// The whole file into `contents`; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string& contents);

// Where replaceFileContents() writes before the rename: beside the file, with
// the partial-file suffix. The manifest path rule refuses every such name, so
// in a game folder it can never be one of the game's own files.
std::filesystem::path replacementPath(const std::filesystem::path& target);

// Replaces `path` with `contents` so that after a crash or power loss either
// the old or the new file is there, whole: write a temporary file in the same
// folder, flush it to disk, rename it over the old file, flush the folder. A
// symbolic link is followed and its target replaced, so the link stays. With
// `exactMode` the file is created with those permission bits from the start
// and keeps exactly them; otherwise it gets 0666 less the umask. A temporary
// file left by a crash is replaced. Two processes saving into one folder take
// turns (a lock on the folder, waited for at most about two seconds).
bool replaceFileContents(const std::filesystem::path& path, std::string_view contents, std::optional<mode_t> exactMode);

}  // namespace ondrel
