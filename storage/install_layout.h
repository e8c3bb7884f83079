#pragma once
// Where a game lives, and the names the launcher keeps for itself in its
// folder (net/protocol_rules.h keeps them out of every manifest).
#include <filesystem>
#include <string>

namespace ondrel {

constexpr const char* kDigestCacheName = ".ondrel_state";
// The release numbers this launcher accepted (storage/accepted_releases.h).
constexpr const char* kAcceptedReleaseName = ".ondrel_release";
constexpr const char* kPartSuffix = ".part";

std::filesystem::path gameDir(const std::filesystem::path& installDir, const std::string& slug);

}  // namespace ondrel
