#pragma once
// The highest release number this launcher accepted for a game from a
// source, kept in the game folder (kAcceptedReleaseName, beside the digest
// cache) so that a server can never hand it an older release again. One line
// per source and game: "<release> <slug> <source>". The source is the trust
// that vouched for the release: the roots of a key list ("roots:" and their
// digest), so that a rotated release key or a root hand-over does not start
// counting again, or the signing key ("key:" and its text form); either is
// followed by a space and the accepted manifest's SHA-256. So another
// address of the same server, a new port or a mirror, still knows what was
// accepted. Launchers before the key lists kept only key lines, and before
// that the server address; those lines are still read, and a launcher of
// the key lists still writes the signing key's line beside the roots', so
// an earlier one put back in place counts on. A folder without the file has
// accepted nothing yet.
//
// Thread-safety: plain functions; one writer per game folder at a time (the
// launcher's worker).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// A source for a signing key's text form.
std::string keySource(const std::string& publicKeyText);
// A source for the roots of a key list, by a digest that names them.
std::string rootsSource(const std::string& rootsDigest);

// Thread-safety: a plain value.
struct AcceptedRelease {
    uint64_t release = 0;
    std::string manifestSha256;  // key and roots sources only; may be empty
};

// The highest number accepted for `slug` from any of `sources` or, with
// `everyKey`, from any signing key, with the manifest noted beside it (of
// equal numbers, one that has a manifest); nothing when none was.
std::optional<AcceptedRelease> highestAccepted(const std::filesystem::path& gameFolder, const std::string& slug,
                                               const std::vector<std::string>& sources, bool everyKey = false);
// The number accepted for `slug` from `source`; nothing when none was.
std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& source,
                                        const std::string& slug);

// Records `release` (and for key and roots sources its manifest's
// `manifestSha256`) as accepted for `slug` from each of `sources` whose line
// is missing or lower, keeping every other line: the file is replaced
// crash-safe (old or new contents after a crash, never neither) once for
// all of them, creating the game folder when missing, and left alone when
// nothing changes. False when it could not be written (or a source cannot
// be kept on one line).
bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::vector<std::string>& sources,
                           const std::string& slug, uint64_t release, const std::string& manifestSha256 = {});

}  // namespace ondrel
