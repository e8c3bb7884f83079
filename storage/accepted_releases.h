#pragma once
// The highest release number this launcher accepted for a game from a
// source, kept in the game folder (kAcceptedReleaseName, beside the digest
// cache) so that a server can never hand it an older release again. One line
// per source and game: "<release> <slug> <source>". The source is the
// signing key ("key:" and its text form; then a space and the accepted
// manifest's SHA-256 follow), so that another address of the same server,
// a new port or a mirror, still knows what was accepted; launchers before
// that kept the server address, and those lines are still read. A folder
// without the file has accepted nothing yet.
//
// Thread-safety: plain functions; one writer per game folder at a time (the
// launcher's worker).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ondrel {

// A source for a signing key's text form.
std::string keySource(const std::string& publicKeyText);

// The number accepted for `slug` from `source`; nothing when none was.
std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& source,
                                        const std::string& slug);
// The SHA-256 of the manifest accepted with it (key sources only); empty
// when none was noted.
std::string acceptedManifest(const std::filesystem::path& gameFolder, const std::string& source,
                             const std::string& slug);

// Records `release` (and for a key source its manifest's `manifestSha256`)
// as accepted for `slug` from `source`, keeping every other line: the file
// is replaced crash-safe (old or new contents after a crash, never
// neither), creating the game folder when missing. False when it could not
// be written (or the source cannot be kept on one line).
bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::string& source, const std::string& slug,
                           uint64_t release, const std::string& manifestSha256 = {});

}  // namespace ondrel
