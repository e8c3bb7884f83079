#pragma once
#include <filesystem>
#include <string>

// Starts `program` in a new session with `workDir` as its working folder and
// reports whether the exec itself succeeded. `error` is set only on false.
bool spawnDetached(const std::filesystem::path& program, const std::filesystem::path& workDir, std::string& error);
