#include "tools/publish/publish_scan.h"

#include <system_error>
#include <utility>

#include "net/protocol_rules.h"
#include "storage/digest_cache.h"
#include "tools/publish/manifest_json.h"
#include "tools/publish/published_layout.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::nullopt_t refuse(std::vector<std::string>& problems, std::string problem) {
    problems.push_back(std::move(problem));
    return std::nullopt;
}

// The served generation's digest of `p` when the file did not change since.
std::string unchangedDigest(const PlannedFile& p, const ServedGeneration& served) {
    const auto known = served.record.entries.find(p.file.path);
    if (known == served.record.entries.end() || p.mtime == 0 || known->second.mtime != p.mtime ||
        known->second.size != p.size || known->second.sha256.size() != 64)
        return {};
    std::error_code ec;
    const fs::path copy = served.dir / kServedFilesFolder / p.file.path;
    if (!fs::is_regular_file(fs::symlink_status(copy, ec)) || fs::file_size(copy, ec) != p.size || ec) return {};
    return known->second.sha256;
}

}  // namespace

std::optional<GameManifest> publicationHeader(const std::string& slug, const std::string& name,
                                              const std::string& launch, std::vector<std::string>& problems) {
    GameManifest header{.slug = slug, .name = name.empty() ? slug : name, .launch = launch, .files = {}};
    if (!isValidSlug(header.slug))
        return refuse(problems, "the slug " + quotedPath(header.slug) + " must be 1 to " +
                                    std::to_string(kMaxSlugBytes) + " ASCII letters, digits, '-' or '_'");
    if (!isValidUtf8(header.name)) return refuse(problems, "the display name is not valid UTF-8");
    return header;
}

std::optional<ScanResult> scanPublication(GameManifest header, const fs::path& game, const ServedGeneration& served,
                                          std::vector<std::string>& problems) {
    GameScan scan = scanGameFolder(game);
    if (!scan.problems.empty()) {
        problems.insert(problems.end(), scan.problems.begin(), scan.problems.end());
        return std::nullopt;
    }
    if (scan.files.empty()) return refuse(problems, "the game folder holds no files");
    if (scan.files.size() > kMaxManifestFiles)
        return refuse(problems, "the game has more than " + std::to_string(kMaxManifestFiles) +
                                    " files, more than the launcher accepts");
    bool launchListed = false;
    for (const SourceFile& f : scan.files) launchListed = launchListed || f.path == header.launch;
    if (!launchListed)
        return refuse(problems, "the launch path " + quotedPath(header.launch) + " is not a file of the game folder");
    ScanResult result{.header = std::move(header), .files = {}};
    for (SourceFile& f : scan.files) {
        std::error_code ec;
        PlannedFile p{.file = std::move(f), .size = 0, .mtime = 0};
        p.size = fs::file_size(p.file.source, ec);
        if (ec) return refuse(problems, "cannot read " + quotedPath(p.file.path) + ": " + ec.message());
        p.mtime = mtimeTicks(p.file.source);
        p.servedSha256 = unchangedDigest(p, served);
        result.files.push_back(std::move(p));
    }
    return result;
}

}  // namespace ondrel
