/*
 * Turns an accepted key list into a small text record and back. Both directions fix the same line
 * order: header, base, version, expires, threshold, then roots, then release keys. The reader
 * works through a view from the front and accepts the record only when nothing is left over; the
 * writer checks each text value against the line format before it touches the disk.
 */
#include "storage/accepted_key_list.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "storage/file_io.h"
#include "storage/tagged_line.h"

namespace ondrel {

namespace {

constexpr std::string_view kHeader = "ondrel-accepted-keys 1\n";
// A record holds a few dozen lines; anything larger is no record.
constexpr size_t kMaxRecordBytes = 64 * 1024;

template <typename Number>
bool readNumber(std::optional<std::string_view> text, Number& into) {
    if (!text || text->empty()) return false;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), into);
    // from_chars stops at the first character it cannot use and still succeeds, so the end is
    // compared too: "12x" is refused, as is a number too large for the type.
    return ec == std::errc() && end == text->data() + text->size();
}

std::vector<std::string> values(std::string_view& text, std::string_view tag) {
    std::vector<std::string> found;
    while (const std::optional<std::string_view> value = takeLine(text, tag)) found.emplace_back(*value);
    return found;
}

// A line feed inside a value would begin a line of its own when the record is read back.
bool fitsOnLine(const std::string& value) {
    return !value.empty() && value.find_first_of(" \n") == std::string::npos;
}

}  // namespace

std::optional<AcceptedKeyList> readAcceptedKeyList(const std::filesystem::path& file) {
    std::string contents;
    if (!readWholeFile(file, contents) || contents.size() > kMaxRecordBytes || !contents.starts_with(kHeader))
        return std::nullopt;
    std::string_view text = contents;
    text.remove_prefix(kHeader.size());
    AcceptedKeyList accepted;
    const std::optional<std::string_view> base = takeLine(text, "base ");
    // The chain runs left to right and stops at the first failure, so these reads must stay in the
    // order in which saveAcceptedKeyList writes the lines.
    if (!base || !readNumber(takeLine(text, "version "), accepted.version) ||
        !readNumber(takeLine(text, "expires "), accepted.expiresAt) ||
        !readNumber(takeLine(text, "threshold "), accepted.threshold))
        return std::nullopt;
    accepted.base = std::string(*base);
    accepted.roots = values(text, "root ");
    accepted.releaseKeys = values(text, "release-key ");
    if (!text.empty() || accepted.roots.empty() || accepted.releaseKeys.empty() || accepted.threshold == 0)
        return std::nullopt;
    return accepted;
}

bool saveAcceptedKeyList(const std::filesystem::path& file, const AcceptedKeyList& accepted) {
    if (!fitsOnLine(accepted.base)) return false;
    std::string contents(kHeader);
    contents += "base " + accepted.base + "\nversion " + std::to_string(accepted.version) + "\nexpires " +
                std::to_string(accepted.expiresAt) + "\nthreshold " + std::to_string(accepted.threshold) + "\n";
    for (const std::string& root : accepted.roots) {
        if (!fitsOnLine(root)) return false;
        contents += "root " + root + "\n";
    }
    for (const std::string& key : accepted.releaseKeys) {
        if (!fitsOnLine(key)) return false;
        contents += "release-key " + key + "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return replaceFileContents(file, contents, std::nullopt);
}

}  // namespace ondrel
