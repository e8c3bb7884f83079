/*
 * Moves an ordered map of digests to and from tab-separated text. load() hands the whole file to
 * read(), which cuts it into lines for parseLine(); save() passes what text() builds to
 * replaceFileContents(). Reading never clears the map, so it merges into entries already there.
 * Both tick functions share one conversion, so their counts are comparable.
 */
#include "storage/digest_cache.h"

#include "storage/file_io.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

namespace ondrel {

namespace {

// 2174-01-01 00:00:00 UTC in nanoseconds since the Unix epoch.
constexpr int64_t kTickEpochNanos = 6437664000LL * 1000000000LL;

// strtoull/strtoll semantics: leading white space and a sign accepted, stops
// at the first non-digit, 0 without digits, clamped at the type's limits.
uint64_t readUnsigned(std::string_view text) {
    // A view need not end in a null byte, so a copy stops the parse at the field's end.
    return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

int64_t readSigned(std::string_view text) {
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

void parseLine(std::string_view line, std::map<std::string, DigestEntry>& entries) {
    if (line.empty()) return;
    const size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos) return;
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return;
    const size_t t3 = line.find('\t', t2 + 1);
    if (t3 == std::string_view::npos) return;
    DigestEntry entry;
    entry.sha256 = std::string(line.substr(0, t1));
    entry.size = readUnsigned(line.substr(t1 + 1, t2 - t1 - 1));
    entry.mtime = readSigned(line.substr(t2 + 1, t3 - t2 - 1));
    // The path is everything after the third tab, so it may hold tabs itself; a later line for the
    // same path replaces the earlier one. "ab\t5\t-7\tdir/a" gives digest "ab", size 5, mtime -7
    // and path "dir/a".
    entries[std::string(line.substr(t3 + 1))] = std::move(entry);
}

}  // namespace

void DigestCache::load() {
    std::string contents;
    if (readWholeFile(statePath, contents)) read(contents);
}

void DigestCache::read(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a final newline `end` is npos and substr takes the rest, so the last line still
        // counts.
        parseLine(text.substr(0, end), entries);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool DigestCache::save() const {
    std::error_code ec;
    // The error is ignored here: a folder that could not be made shows up as a failed replacement
    // below.
    std::filesystem::create_directories(statePath.parent_path(), ec);
    return replaceFileContents(statePath, text(), std::nullopt);
}

std::string DigestCache::text() const {
    std::string contents;
    for (const auto& [path, entry] : entries) {
        contents += entry.sha256;
        contents += '\t';
        contents += std::to_string(entry.size);
        contents += '\t';
        contents += std::to_string(entry.mtime);
        contents += '\t';
        contents += path;
        contents += '\n';
    }
    return contents;
}

int64_t mtimeTicksFromUnix(int64_t seconds, int64_t nanoseconds) {
    int64_t nanos = 0;
    int64_t ticks = 0;
    // Second 6437664001 with 5 ns gives 1000000005, and earlier times than the epoch are negative.
    // Each step is checked, as signed overflow is undefined.
    if (__builtin_mul_overflow(seconds, int64_t{1000000000}, &nanos) ||
        __builtin_add_overflow(nanos, nanoseconds, &nanos) || __builtin_sub_overflow(nanos, kTickEpochNanos, &ticks)) {
        return 0;
    }
    return ticks;
}

int64_t mtimeTicks(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return mtimeTicksFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

}  // namespace ondrel
