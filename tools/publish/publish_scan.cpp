/*
 * Turns the options and the game folder into the plan the writing stage works from.
 * publicationHeader checks the names; scanPublication then walks the folder, checks the result as
 * a whole and stats each file. unchangedDigest compares each file with the served generation, and
 * a digest it returns marks the file as unchanged. A refusal adds its reason to the caller's
 * problems and yields an empty optional.
 */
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

// Returning nullopt_t lets functions with different optional result types report and leave in one
// statement.
std::nullopt_t refuse(std::vector<std::string>& problems, std::string problem) {
    problems.push_back(std::move(problem));
    return std::nullopt;
}

// The served generation's digest of `p` when neither the game file nor its
// served copy changed since. A generation an earlier publisher wrote noted
// no identities: there size and time decide, as they did then.
std::string unchangedDigest(const PlannedFile& p, const ServedGeneration& served) {
    const auto known = served.record.entries.find(p.file.path);
    // An mtime of 0 never matches, even against a record that also holds 0. The length check wants
    // the 64 hex digits of a SHA-256, so a damaged entry counts as changed.
    if (known == served.record.entries.end() || p.mtime == 0 || known->second.mtime != p.mtime ||
        known->second.size != p.size || known->second.sha256.size() != 64)
        return {};
    const FileStat copy = statFile(served.dir / kServedFilesFolder / p.file.path, false);
    if (!copy.regular || copy.size != p.size) return {};
    if (served.identities.empty()) return known->second.sha256;
    const auto noted = served.identities.find(p.file.path);
    // An edit that keeps the size and sets the old mtime back still moves the change time, so the
    // facts differ from the noted ones and the file is read again.
    if (noted == served.identities.end() || noted->second.source != p.facts || noted->second.copy != copy) return {};
    return known->second.sha256;
}

}  // namespace

std::optional<GameManifest> publicationHeader(const std::string& slug, const std::string& name,
                                              const std::string& launch, std::vector<std::string>& problems) {
    // The slug stands in for an empty name before the checks run. The launch path is not checked
    // here, since that needs the list of files.
    GameManifest header{.slug = slug, .name = name.empty() ? slug : name, .launch = launch, .files = {}};
    if (!isValidSlug(header.slug))
        return refuse(problems, "the slug " + quotedPath(header.slug) + " must be 1 to " +
                                    std::to_string(kMaxSlugBytes) + " ASCII letters, digits, '-' or '_'");
    if (!isValidUtf8(header.name)) return refuse(problems, "the display name is not valid UTF-8");
    return header;
}

std::optional<ScanResult> scanPublication(GameManifest header, const fs::path& game, const ServedGeneration& served,
                                          bool rehash, std::vector<std::string>& problems) {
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
    // The comparison is exact, so a different case or a leading "./" does not match.
    for (const SourceFile& f : scan.files) launchListed = launchListed || f.path == header.launch;
    if (!launchListed)
        return refuse(problems, "the launch path " + quotedPath(header.launch) + " is not a file of the game folder");
    ScanResult result{.header = std::move(header), .files = {}};
    // The loop moves the entries out of scan.files, so the launch check, which reads their paths,
    // has to come before it.
    for (SourceFile& f : scan.files) {
        PlannedFile p{.file = std::move(f), .size = 0, .mtime = 0};
        p.facts = statFile(p.file.source, true);
        if (!p.facts.regular) return refuse(problems, "cannot read " + quotedPath(p.file.path));
        p.size = p.facts.size;
        p.mtime = p.facts.mtime;
        // With rehash the digest stays empty, which is the same mark a changed file carries.
        if (!rehash) p.servedSha256 = unchangedDigest(p, served);
        result.files.push_back(std::move(p));
    }
    return result;
}

}  // namespace ondrel
