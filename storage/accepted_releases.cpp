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

using Key = std::pair<std::string, std::string>;  // server, slug

// Every well-formed line of the file; other lines are left out.
std::map<Key, uint64_t> readRecords(const std::filesystem::path& file) {
    std::map<Key, uint64_t> records;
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
        records[{std::string(line.substr(second + 1)), std::string(line.substr(first + 1, second - first - 1))}] =
            release;
    }
    return records;
}

}  // namespace

std::optional<uint64_t> acceptedRelease(const std::filesystem::path& gameFolder, const std::string& server,
                                        const std::string& slug) {
    const std::map<Key, uint64_t> records = readRecords(gameFolder / kAcceptedReleaseName);
    const auto found = records.find({server, slug});
    if (found == records.end()) return std::nullopt;
    return found->second;
}

bool recordAcceptedRelease(const std::filesystem::path& gameFolder, const std::string& server, const std::string& slug,
                           uint64_t release) {
    if (server.find('\n') != std::string::npos || slug.find_first_of(" \n") != std::string::npos) return false;
    const std::filesystem::path file = gameFolder / kAcceptedReleaseName;
    std::map<Key, uint64_t> records = readRecords(file);
    records[{server, slug}] = release;
    std::string contents;
    for (const auto& [key, number] : records)
        contents += std::to_string(number) + " " + key.second + " " + key.first + "\n";
    std::error_code ec;
    std::filesystem::create_directories(gameFolder, ec);
    return replaceFileContents(file, contents, std::nullopt);
}

}  // namespace ondrel
