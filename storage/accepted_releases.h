#pragma once
// The highest release number this launcher accepted for a game from a
// server, kept in the game folder (kAcceptedReleaseName, beside the digest
// cache) so that a server can never hand it an older release again. One line
// per server and game: "<release> <slug> <server address>". A folder
// without the file has accepted nothing yet.
//
// Thread-safety: plain functions; one writer per game folder at a time (the
// launcher's worker).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ondrel {

// The number accepted for `slug` from `server`; nothing when none was.
std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& server,
                                        const std::string& slug);

// Records `release` as accepted for `slug` from `server`, keeping every other
// line: the file is replaced crash-safe (old or new contents after a crash,
// never neither), creating the game folder when missing. False when it could
// not be written (or the address cannot be kept on one line).
bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::string& server, const std::string& slug,
                           uint64_t release);

}  // namespace ondrel
