/*
 * Collects the stat facts of files and keeps them as text, one line per path, in a file inside a
 * generation folder. Saving writes ten numbers and then the path, separated by tabs; loading
 * splits the lines the same way and rebuilds the map. Both directions must agree on the order of
 * the numbers.
 */
#include "tools/publish/file_identity.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "storage/digest_cache.h"
#include "storage/file_io.h"
#include "tools/publish/publish_files.h"
#include "tools/publish/published_layout.h"

namespace ondrel {

namespace {

constexpr size_t kFacts = 10;  // numbers before the path on a line

// readLine takes the numbers back by position, so a change of order here needs the same change
// there. Unsigned values pass through int64_t: one of 2^63 or more is written as negative and cast
// back to the same value.
std::vector<int64_t> numbersOf(const FileIdentity& id) {
    const auto n = [](uint64_t v) { return static_cast<int64_t>(v); };
    return {n(id.source.size), id.source.mtime, id.source.ctime, n(id.source.inode), n(id.source.device),
            n(id.copy.size),   id.copy.mtime,   id.copy.ctime,   n(id.copy.inode),   n(id.copy.device)};
}

// "n1<TAB>…<TAB>n10<TAB>path"; nothing when the line is not one.
std::optional<std::pair<std::string, FileIdentity>> readLine(std::string_view line) {
    int64_t n[kFacts] = {};
    for (int64_t& value : n) {
        const size_t tab = line.find('\t');
        // Each number must be non-empty and end in a tab. The path is whatever follows the tenth
        // tab, so it may contain tabs itself.
        if (tab == std::string_view::npos || tab == 0) return std::nullopt;
        char* end = nullptr;
        const std::string field(line.substr(0, tab));
        value = std::strtoll(field.c_str(), &end, 10);
        // strtoll stops at the first character it cannot use, so "12x" is refused instead of being
        // read as 12.
        if (*end != '\0') return std::nullopt;
        line.remove_prefix(tab + 1);
    }
    const auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
    return std::pair{std::string(line), FileIdentity{.source = {true, u(n[0]), n[1], n[2], u(n[3]), u(n[4])},
                                                     .copy = {true, u(n[5]), n[6], n[7], u(n[8]), u(n[9])}}};
}

}  // namespace

FileStat statFile(const std::filesystem::path& path, bool follow) {
    struct stat st {};
    // A failed stat and a path of another kind give the same answer: all zeros with `regular`
    // false.
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return {};
    return {.regular = true,
            .size = static_cast<uint64_t>(st.st_size),
            .mtime = mtimeTicksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
            .ctime = mtimeTicksFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec),
            .inode = static_cast<uint64_t>(st.st_ino),
            .device = static_cast<uint64_t>(st.st_dev)};
}

FileIdentities loadIdentities(const std::filesystem::path& dir) {
    FileIdentities identities;
    std::string text;
    if (!readWholeFile(dir / kFileIdentitiesName, text)) return identities;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a cut last line is not trusted
        // A malformed line is skipped and the rest still count. If a path occurs twice, insert
        // keeps the first.
        if (auto entry = readLine(rest.substr(0, end))) identities.insert(std::move(*entry));
        rest.remove_prefix(end + 1);
    }
    return identities;
}

bool saveIdentities(const std::filesystem::path& dir, const FileIdentities& identities) {
    std::string text;
    for (const auto& [path, id] : identities) {
        for (const int64_t n : numbersOf(id)) text += std::to_string(n) + '\t';
        text += path + '\n';
    }
    // The text is built in full beforehand, so the file is replaced in one call.
    return replaceFileContents(dir / kFileIdentitiesName, text, kPublishedFileMode);
}

}  // namespace ondrel
