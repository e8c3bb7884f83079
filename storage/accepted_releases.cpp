#include "storage/accepted_releases.h"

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

struct Record {
    uint64_t release = 0;
    std::string manifestSha256;  // key sources only; may be empty
};

// Every well-formed line of the file; other lines are left out.
std::map<Key, Record> readRecords(const std::filesystem::path& file) {
    std::map<Key, Record> records;
    std::string contents;
    if (!readWholeFile(file, contents)) return records;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        uint64_t release = 0;
        const auto [stop, ec] = std::from_chars(line.data(), line.data() + first, release);
        if (ec != std::errc() || stop != line.data() + first) continue;
        std::string_view source = line.substr(second + 1);
        std::string_view digest;
        if (source.starts_with(kKeyPrefix)) {
            const size_t space = source.find(' ');
            if (space != std::string_view::npos) digest = source.substr(space + 1);
            source = source.substr(0, space);
        }
        records[{std::string(source), std::string(line.substr(first + 1, second - first - 1))}] =
            Record{.release = release, .manifestSha256 = std::string(digest)};
    }
    return records;
}

std::optional<Record> findRecord(const std::filesystem::path& gameFolder, const std::string& source,
                                 const std::string& slug) {
    const std::map<Key, Record> records = readRecords(gameFolder / kAcceptedReleaseName);
    const auto found = records.find({source, slug});
    if (found == records.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string keySource(const std::string& publicKeyText) {
    return std::string(kKeyPrefix) + publicKeyText;
}

std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& source,
                                        const std::string& slug) {
    const std::optional<Record> record = findRecord(gameFolder, source, slug);
    if (!record) return std::nullopt;
    return record->release;
}

std::string acceptedManifest(const std::filesystem::path& gameFolder, const std::string& source,
                             const std::string& slug) {
    const std::optional<Record> record = findRecord(gameFolder, source, slug);
    return record ? record->manifestSha256 : std::string();
}

bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::string& source, const std::string& slug,
                           uint64_t release, const std::string& manifestSha256) {
    const bool keyed = std::string_view(source).starts_with(kKeyPrefix);
    if (source.find('\n') != std::string::npos || slug.find_first_of(" \n") != std::string::npos ||
        (keyed && (source.find(' ') != std::string::npos || manifestSha256.find_first_of(" \n") != std::string::npos)))
        return false;
    const std::filesystem::path file = gameFolder / kAcceptedReleaseName;
    std::map<Key, Record> records = readRecords(file);
    records[{source, slug}] = Record{.release = release, .manifestSha256 = keyed ? manifestSha256 : std::string()};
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
