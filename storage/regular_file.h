#pragma once
// Opening the files of a game folder without trusting what stands there: a
// symbolic link is never followed and a FIFO or device never blocks, so a
// planted entry can neither redirect our writes nor hang the worker.
//
// Thread-safety: plain functions on the file system.
#include <cstdint>
#include <filesystem>

#include "platform/unique_fd.h"

namespace ondrel {

// A regular file opened read-only and close-on-exec; invalid for anything else.
UniqueFd openRegularForReading(const std::filesystem::path& path);
// The same for the file at `relative` beneath `folder`, reached without
// following a symbolic link anywhere on the way and without leaving
// `folder`: a folder link inside the game folder must not make a file
// outside it readable (and its blocks matched). Invalid otherwise.
UniqueFd openRegularBeneath(const std::filesystem::path& folder, const std::filesystem::path& relative);
// A regular file opened write-only and close-on-exec, created when missing,
// appending or truncated. Whatever else stands at `path` (a link, a FIFO, a
// device) is removed and a fresh file made in its place; invalid on failure.
UniqueFd openRegularForWriting(const std::filesystem::path& path, bool append);
// The size of the regular file at `path` itself (links not followed); false
// for anything else.
bool regularFileSize(const std::filesystem::path& path, uint64_t& size);

// Type, size and modification tick count (mtimeTicks) of a file from one
// stat, not following symbolic links: a link or any error counts as "not a
// regular file".
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;
};
FileFacts factsOf(const std::filesystem::path& path);

}  // namespace ondrel
