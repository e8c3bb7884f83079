// Kept delta plans; see kept_plans.h.
#include "core/update/kept_plans.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "net/protocol_rules.h"
#include "storage/block_index.h"
#include "storage/file_io.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// Layout: a header line "ONDRPLN1<TAB><SHA-256 of the game folder's path>",
// then per plan a line "F<TAB>sha256<TAB>file size<TAB>source size<TAB>
// source mtime<TAB>segment count<TAB>path<TAB>source" and one line per
// segment, in file order: "length<TAB>offset in the source" for a copy,
// "length" for a fetched range. Manifest paths hold no tab or line break.
constexpr std::string_view kMagic = "ONDRPLN1";
// No plan has more segments than its index has blocks.
constexpr uint64_t kMostSegments = kMostBlocks;

std::string folderKey(const std::filesystem::path& folder) {
    Sha256 hash;
    hash.update(folder.native().data(), folder.native().size());
    return hash.finishHex();
}

// Splits `text` at the first `separator`: the part before it; `text` keeps the rest.
std::string_view take(std::string_view& text, char separator) {
    const size_t at = text.find(separator);
    const std::string_view part = text.substr(0, at);
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    return part;
}

template <typename Number>
bool readNumber(std::string_view text, Number& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// One plan's head line, without its "F<TAB>".
bool readHead(std::string_view line, std::string& path, KeptPlans::Kept& kept, uint64_t& fileSize, uint64_t& segments) {
    kept.sha256 = std::string(take(line, '\t'));
    const bool numbers = readNumber(take(line, '\t'), fileSize) &&
                         readNumber(take(line, '\t'), kept.sourceFacts.size) &&
                         readNumber(take(line, '\t'), kept.sourceFacts.mtime) && readNumber(take(line, '\t'), segments);
    path = std::string(take(line, '\t'));
    kept.source = std::string(line);
    kept.sourceFacts.regular = true;
    return numbers && kept.sha256.size() == 64 && isSafeRelativePath(path) && isSafeRelativePath(kept.source) &&
           segments >= 1 && segments <= kMostSegments;
}

// One segment line at `offset` of the new file; false when it is malformed,
// empty, or copies from past the source's end.
bool readSegment(std::string_view line, uint64_t offset, uint64_t sourceSize, DeltaSegment& out) {
    out = DeltaSegment{.offset = offset};
    out.fromOld = line.find('\t') != std::string_view::npos;
    if (!readNumber(take(line, '\t'), out.length) || out.length == 0) return false;
    if (!out.fromOld) return true;
    return readNumber(line, out.oldOffset) && out.oldOffset <= sourceSize && out.length <= sourceSize - out.oldOffset;
}

// The segments of a plan from `text`'s next lines; they must cover exactly `fileSize` bytes.
bool readSegments(std::string_view& text, uint64_t count, uint64_t fileSize, uint64_t sourceSize, DeltaPlan& plan) {
    uint64_t offset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (text.empty()) return false;
        DeltaSegment segment;
        if (!readSegment(take(text, '\n'), offset, sourceSize, segment) || segment.length > fileSize - offset) {
            return false;
        }
        (segment.fromOld ? plan.reusedBytes : plan.fetchBytes) += segment.length;
        offset += segment.length;
        plan.segments.push_back(segment);
    }
    return offset == fileSize;
}

}  // namespace

const DeltaPlan* KeptPlans::find(const FileEntry& entry, const std::string& source, const FileFacts& facts) const {
    const auto found = plans.find(entry.path);
    if (found == plans.end()) return nullptr;
    const Kept& kept = found->second;
    const bool same = kept.sha256 == entry.sha256 && kept.source == source && facts.regular &&
                      kept.sourceFacts.size == facts.size && kept.sourceFacts.mtime == facts.mtime &&
                      kept.plan.fetchBytes + kept.plan.reusedBytes == entry.size;
    return same ? &kept.plan : nullptr;
}

std::string serializeKeptPlans(const KeptPlans& plans, const std::filesystem::path& folder) {
    std::string out = std::string(kMagic) + "\t" + folderKey(folder) + "\n";
    for (const auto& [path, kept] : plans.plans) {
        const DeltaPlan& plan = kept.plan;
        out += "F\t" + kept.sha256 + "\t" + std::to_string(plan.fetchBytes + plan.reusedBytes) + "\t" +
               std::to_string(kept.sourceFacts.size) + "\t" + std::to_string(kept.sourceFacts.mtime) + "\t" +
               std::to_string(plan.segments.size()) + "\t" + path + "\t" + kept.source + "\n";
        for (const DeltaSegment& s : plan.segments) {
            out += std::to_string(s.length);
            // Appended piece by piece: GCC 12 at -O3 takes "\t" + string here for an overlapping copy.
            if (s.fromOld) {
                out += '\t';
                out += std::to_string(s.oldOffset);
            }
            out += '\n';
        }
    }
    return out;
}

bool parseKeptPlans(std::string_view text, const std::filesystem::path& folder, KeptPlans& out) {
    out = KeptPlans{};
    if (take(text, '\t') != kMagic || take(text, '\n') != folderKey(folder)) return false;
    KeptPlans read;
    while (!text.empty()) {
        std::string_view head = take(text, '\n');
        std::string path;
        KeptPlans::Kept kept;
        uint64_t fileSize = 0;
        uint64_t segments = 0;
        if (take(head, '\t') != "F" || !readHead(head, path, kept, fileSize, segments) ||
            !readSegments(text, segments, fileSize, kept.sourceFacts.size, kept.plan) ||
            !read.plans.emplace(std::move(path), std::move(kept)).second) {
            return false;
        }
    }
    out = std::move(read);
    return true;
}

KeptPlans loadKeptPlans(const std::filesystem::path& file, const std::filesystem::path& folder) {
    KeptPlans plans;
    std::string text;
    if (readWholeFile(file, text)) parseKeptPlans(text, folder, plans);
    return plans;
}

bool saveKeptPlans(const std::filesystem::path& file, const std::filesystem::path& folder, const KeptPlans& plans) {
    const std::string text = serializeKeptPlans(plans, folder);
    // Most checks keep what the last one kept: reading the small file costs
    // less than writing it anew and flushing it to disk.
    std::string held;
    if (readWholeFile(file, held) && held == text) return true;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return replaceFileContents(file, text, std::nullopt);
}

}  // namespace ondrel
