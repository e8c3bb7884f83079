#pragma once
// Where a game lives and which server paths may be used inside it.
#include <filesystem>
#include <string>

constexpr const char* kDigestCacheName = ".ondrel_state";
constexpr const char* kPartSuffix = ".part";

std::filesystem::path gameDir(const std::filesystem::path& installDir, const std::string& slug);
bool isSafeRelativePath(const std::string& path);
