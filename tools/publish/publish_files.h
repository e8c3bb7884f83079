#pragma once
// The file operations every stage of a publication shares: the modes a web
// server's workers can read, folders made one level at a time, new files
// written whole, and the link failures that only mean "copy instead".
//
// Thread-safety: plain functions; a publication runs on one thread.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ondrel {

constexpr mode_t kPublishedFileMode = 0644;  // readable by the web server's workers
constexpr mode_t kPublishedFolderMode = 0755;

// strerror(err).
std::string errnoText(int err);

// Creates every missing folder of `rel` (relative, may be empty) under
// `base`, mode kPublishedFolderMode whatever the umask; false with `error` set.
bool makeFolders(const std::filesystem::path& base, const std::filesystem::path& rel, std::string& error);

// A new file (never an existing one) holding `contents`, mode
// kPublishedFileMode; the close is checked, as it can report a write that
// did not reach the disk. False with errno set.
bool writeNewFile(const std::filesystem::path& path, std::string_view contents);

// Link failures that only say this file system cannot link these files;
// the file is then copied instead.
bool linkUnsupported(int err);

// Flushes a folder's entries (a rename or link in it) to disk.
bool flushFolder(const std::filesystem::path& folder);

}  // namespace ondrel
