/*
 * Keeps a text file of release numbers per source and slug. Queries and updates both begin by
 * parsing the file afresh into a map, so no state lives between calls. A query picks the highest
 * match from that map; an update raises the entries of its sources, then writes the whole map back
 * in one replacement. A source with one of the two prefixes may have a manifest digest after it,
 * and the same prefix test decides this when reading and when writing.
 */
#include "storage/accepted_releases.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "storage/file_io.h"
#include "storage/install_layout.h"

namespace ondrel {

namespace {

using Key = std::pair<std::string, std::string>;  // source, slug

constexpr std::string_view kKeyPrefix = "key:";
constexpr std::string_view kRootsPrefix = "roots:";

// Key and roots sources are one word with the manifest's digest after them.
bool notesManifest(std::string_view source) {
    return source.starts_with(kKeyPrefix) || source.starts_with(kRootsPrefix);
}

// Every well-formed line of the file; other lines are left out.
std::map<Key, AcceptedRelease> readRecords(const std::filesystem::path& file) {
    std::map<Key, AcceptedRelease> records;
    std::string contents;
    if (!readWholeFile(file, contents)) return records;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The first two spaces split the line: "7 chess key:abc 9f" gives release 7, slug chess
        // and the rest "key:abc 9f". Later spaces stay with the rest, since a source without a
        // prefix may hold some.
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        uint64_t release = 0;
        const auto [stop, ec] = std::from_chars(line.data(), line.data() + first, release);
        // The number must fill its whole field, so "7x" or an empty field skips the line.
        if (ec != std::errc() || stop != line.data() + first) continue;
        std::string_view source = line.substr(second + 1);
        std::string_view digest;
        if (notesManifest(source)) {
            const size_t space = source.find(' ');
            if (space != std::string_view::npos) digest = source.substr(space + 1);
            source = source.substr(0, space);
        }
        // Assigning by key makes the last of several lines for the same source and slug the one
        // that counts.
        records[{std::string(source), std::string(line.substr(first + 1, second - first - 1))}] =
            AcceptedRelease{.release = release, .manifestSha256 = std::string(digest)};
    }
    return records;
}

// On equal numbers a record with a digest beats one without: 7 with a digest replaces a bare 7,
// but a second 7 with a digest does not replace the first.
bool higher(const AcceptedRelease& record, const std::optional<AcceptedRelease>& than) {
    return !than || record.release > than->release ||
           (record.release == than->release && than->manifestSha256.empty() && !record.manifestSha256.empty());
}

// Spaces are refused only where the reader would split on them: in a slug, and in a prefixed
// source or its digest. For other sources the digest goes unchecked because it is not written.
bool fitsOnLine(const std::string& source, const std::string& slug, const std::string& manifestSha256) {
    return source.find('\n') == std::string::npos && slug.find_first_of(" \n") == std::string::npos &&
           (!notesManifest(source) ||
            (source.find(' ') == std::string::npos && manifestSha256.find_first_of(" \n") == std::string::npos));
}

}  // namespace

std::string keySource(const std::string& publicKeyText) {
    return std::string(kKeyPrefix) + publicKeyText;
}

std::string rootsSource(const std::string& rootsDigest) {
    return std::string(kRootsPrefix) + rootsDigest;
}

std::optional<AcceptedRelease> highestAccepted(const std::filesystem::path& gameFolder, const std::string& slug,
                                               const std::vector<std::string>& sources, bool everyKey) {
    std::optional<AcceptedRelease> highest;
    for (const auto& [key, record] : readRecords(gameFolder / kAcceptedReleaseName)) {
        const bool counted = std::find(sources.begin(), sources.end(), key.first) != sources.end() ||
                             (everyKey && key.first.starts_with(kKeyPrefix));
        if (key.second == slug && counted && higher(record, highest)) highest = record;
    }
    return highest;
}

std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& source,
                                        const std::string& slug) {
    const std::optional<AcceptedRelease> record = highestAccepted(gameFolder, slug, {source});
    if (!record) return std::nullopt;
    return record->release;
}

bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::vector<std::string>& sources,
                           const std::string& slug, uint64_t release, const std::string& manifestSha256) {
    const std::filesystem::path file = gameFolder / kAcceptedReleaseName;
    std::map<Key, AcceptedRelease> records = readRecords(file);
    bool changed = false;
    for (const std::string& source : sources) {
        // A value that does not fit ends the call before anything is written, so sources handled
        // earlier in the loop are not recorded either.
        if (!fitsOnLine(source, slug, manifestSha256)) return false;
        const auto found = records.find({source, slug});
        // An equal number leaves the line as it is, digest included: with 7 on record, 6 and 7 are
        // skipped and 8 is taken.
        if (found != records.end() && found->second.release >= release) continue;
        records[{source, slug}] = AcceptedRelease{
            .release = release, .manifestSha256 = notesManifest(source) ? manifestSha256 : std::string()};
        changed = true;
    }
    if (!changed) return true;
    std::string contents;
    for (const auto& [key, record] : records) {
        contents += std::to_string(record.release) + " " + key.second + " " + key.first;
        if (!record.manifestSha256.empty()) contents += " " + record.manifestSha256;
        contents += "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(gameFolder, ec);
    return replaceFileContents(file, contents, std::nullopt);
}

}  // namespace ondrel
