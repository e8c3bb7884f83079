// libFuzzer entry: any byte string through the reader and the manifest check.
// The sanitizers report what goes wrong; the checks below catch broken
// promises of the two functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/json.h"
#include "net/manifest.h"
#include "net/protocol_rules.h"

using namespace ondrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    JsonValue root;
    const bool parsed = parseDocument(text, root);
    if (parsed) {
        // A parsed copy must survive a deep copy and lookups on every node kind.
        const JsonValue copy = root;
        (void)find(copy, "ok");
        for (const auto& item : copy.items) (void)find(item, "path");
    }

    GameManifest manifest;
    const ManifestCheck check = checkManifest(text, manifest);
    if (check.problem == ManifestProblem::None) {
        if (!parsed || manifest.files.empty() || manifest.files.size() > 100000) std::abort();
        if (manifest.slug.empty() || manifest.slug.size() > 64 || manifest.name.empty()) std::abort();
        if (!manifest.launch.empty() && !isSafeRelativePath(manifest.launch)) std::abort();
        uint64_t total = 0;
        bool saturated = false;
        for (const FileEntry& file : manifest.files) {
            if (!isSafeRelativePath(file.path) || file.sha256.size() != 64) std::abort();
            if (!file.blocks.empty() && !isValidBlockIndexName(file.blocks)) std::abort();
            if (!file.blocksSha256.empty() && (file.blocks.empty() || !isSha256Hex(file.blocksSha256))) std::abort();
            saturated = saturated || __builtin_add_overflow(total, file.size, &total);
        }
        if (saturated ? manifest.totalSize != UINT64_MAX : manifest.totalSize != total) std::abort();
    } else if (!manifest.slug.empty() || !manifest.files.empty() ||
               (check.problem != ManifestProblem::BadEntry && !check.path.empty())) {
        // A refusal leaves the output alone and names a path only for a bad entry.
        std::abort();
    }
    return 0;
}
