#include "net/manifest.h"

#include <limits>
#include <utility>

#include "net/display_name.h"
#include "net/json.h"
#include "storage/install_layout.h"

namespace {

constexpr size_t kMaxFiles = 100000;
constexpr size_t kMaxSlugLength = 64;

bool isSlugByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidSlug(const std::string& slug) {
    if (slug.empty() || slug.size() > kMaxSlugLength) return false;
    for (char c : slug) {
        if (!isSlugByte(c)) return false;
    }
    return true;
}

// The string at `key` of `object`, moved out of the tree (which is discarded
// after the check); empty when missing or not a string.
std::string takeString(JsonValue* object, std::string_view key) {
    JsonValue* value = object ? find(*object, key) : nullptr;
    if (!value || value->type != JsonType::String) return {};
    return std::move(value->stringValue);
}

// Sizes are summed without wrapping: a huge size keeps the total huge, so the
// free-space check refuses it instead of seeing a small number.
uint64_t addSaturating(uint64_t a, uint64_t b) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    return b > max - a ? max : a + b;
}

}  // namespace

uint64_t sizeFromNumber(double value) {
    // !(value >= 0) also catches NaN.
    if (!(value >= 0.0)) return 0;
    // 2^64 exactly; every double below it converts by dropping the fraction.
    if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

bool checkManifest(const std::string& body, long status, GameManifest& out, std::string& message) {
    JsonValue root;
    const JsonValue* ok = nullptr;
    if (parseDocument(body, root)) ok = find(root, "ok");
    if (!ok || ok->type != JsonType::Bool || !ok->boolValue) {
        message = "Сервер вернул неожиданный ответ (код " + std::to_string(status) + ")";
        return false;
    }

    GameManifest manifest;
    JsonValue* game = find(root, "game");
    manifest.slug = takeString(game, "slug");
    manifest.name = boundedDisplayName(takeString(game, "name"));
    if (!isValidSlug(manifest.slug)) {
        message = "Сервер прислал некорректный идентификатор игры";
        return false;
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
        message = "Сервер прислал небезопасный путь запуска";
        return false;
    }

    JsonValue* files = find(root, "files");
    if (!files || files->type != JsonType::Array || files->items.empty() || files->items.size() > kMaxFiles) {
        message = "У этой игры пока нет файлов на сервере";
        return false;
    }
    manifest.files.reserve(files->items.size());
    for (JsonValue& item : files->items) {
        FileEntry entry;
        entry.path = takeString(&item, "path");
        const JsonValue* size = find(item, "size");
        if (size && size->type == JsonType::Number) entry.size = sizeFromNumber(size->numberValue);
        entry.sha256 = takeString(&item, "sha256");
        if (!isSafeRelativePath(entry.path) || entry.sha256.size() != 64) {
            message = "Сервер прислал некорректный манифест: " + entry.path;
            return false;
        }
        manifest.totalSize = addSaturating(manifest.totalSize, entry.size);
        manifest.files.push_back(std::move(entry));
    }

    out = std::move(manifest);
    return true;
}
