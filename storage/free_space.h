#pragma once
// How much room a folder's file system has left.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ondrel {

// Space available to an unprivileged user at `path`; nullopt when unknown.
// Thread-safety: safe from any thread.
std::optional<uint64_t> freeSpaceAt(const std::filesystem::path& path);

}  // namespace ondrel
