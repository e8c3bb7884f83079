#include "net/manifest.h"

#include <limits>
#include <utility>

#include "net/display_name.h"
#include "net/json.h"
#include "net/protocol_rules.h"
#include "storage/byte_count.h"

namespace ondrel {

namespace {

// The string at `key` of `object`, moved out of the tree (which is discarded
// after the check); empty when missing or not a string.
std::string takeString(JsonValue* object, std::string_view key) {
    JsonValue* value = object ? find(*object, key) : nullptr;
    if (!value || value->type != JsonType::String) return {};
    return std::move(value->stringValue);
}

// One entry of "files"; false when its path or digest is unusable. The block
// index and its digest are optional: launchers before them ignore the keys,
// and without an index the file is fetched whole, so a bad name or digest is
// dropped instead of refusing the whole manifest for it.
bool takeEntry(JsonValue& item, FileEntry& entry) {
    entry.path = takeString(&item, "path");
    const JsonValue* size = find(item, "size");
    if (size && size->type == JsonType::Number) entry.size = sizeFromNumber(size->numberValue);
    entry.sha256 = takeString(&item, "sha256");
    entry.blocks = takeString(&item, "blocks");
    if (!isValidBlockIndexName(entry.blocks)) entry.blocks.clear();
    entry.blocksSha256 = takeString(&item, "blocks_sha256");
    if (entry.blocks.empty() || !isSha256Hex(entry.blocksSha256)) entry.blocksSha256.clear();
    return isSafeRelativePath(entry.path) && entry.sha256.size() == 64;
}

}  // namespace

uint64_t sizeFromNumber(double value) {
    // !(value >= 0) also catches NaN.
    if (!(value >= 0.0)) return 0;
    // 2^64 exactly; every double below it converts by dropping the fraction.
    if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

ManifestCheck checkManifest(const std::string& body, GameManifest& out) {
    JsonValue root;
    const JsonValue* ok = nullptr;
    if (parseDocument(body, root)) ok = find(root, "ok");
    if (!ok || ok->type != JsonType::Bool || !ok->boolValue) {
        return {ManifestProblem::NotAccepted, {}};
    }

    GameManifest manifest;
    JsonValue* game = find(root, "game");
    manifest.slug = takeString(game, "slug");
    manifest.name = boundedDisplayName(takeString(game, "name"));
    if (!isValidSlug(manifest.slug)) {
        return {ManifestProblem::BadSlug, {}};
    }
    if (manifest.name.empty()) manifest.name = manifest.slug;

    if (JsonValue* launch = find(root, "launch")) {
        if (launch->type == JsonType::String) {
            manifest.launch = std::move(launch->stringValue);
        } else {
            manifest.launch = takeString(launch, "linux");
        }
    }
    if (!manifest.launch.empty() && !isSafeRelativePath(manifest.launch)) {
        return {ManifestProblem::UnsafeLaunchPath, {}};
    }

    JsonValue* files = find(root, "files");
    if (!files || files->type != JsonType::Array || files->items.empty() || files->items.size() > kMaxManifestFiles) {
        return {ManifestProblem::NoFiles, {}};
    }
    manifest.files.reserve(files->items.size());
    for (JsonValue& item : files->items) {
        FileEntry entry;
        if (!takeEntry(item, entry)) {
            return {ManifestProblem::BadEntry, entry.path};
        }
        manifest.totalSize = addSaturating(manifest.totalSize, entry.size);
        manifest.files.push_back(std::move(entry));
    }

    out = std::move(manifest);
    return {};
}

}  // namespace ondrel
