/*
 * Runs a whole publication, or the renewal of a statement, by calling the stages in order. Each
 * step returns an optional or a bool, and the first failure ends the run with ok still false and
 * the reasons in the result's problems. The OutputFolder is a local of the running function, so
 * its lock is held until that function returns, past the switch and the noting of identities.
 */
#include "tools/publish/publisher.h"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "tools/publish/file_identity.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/generation_writer.h"
#include "tools/publish/output_folder.h"
#include "tools/publish/publish_scan.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

ReleaseSigning signedNow(ReleaseSigning signing) {
    // publishGame calls this once the generation is written, so the validity period does not
    // shrink by the time a long copy took.
    if (signing.now == 0) signing.now = wallClockSeconds();
    return signing;
}

// The game folder without links in its path; empty (and a problem) when it
// is no readable folder.
fs::path canonicalGame(const fs::path& folder, std::vector<std::string>& problems) {
    std::error_code ec;
    // The error_code overloads report a missing or unreadable path through ec instead of throwing.
    const fs::path game = fs::canonical(folder, ec);
    if (!ec && fs::is_directory(game, ec)) return game;
    problems.push_back("the game folder " + quotedPath(folder.string()) + " is not a readable folder");
    return {};
}

// After the switch and the pruning (which move the copies' change times):
// what the next publication compares. Without it (a crash or a failed
// write) the next one reads every file again.
void noteIdentities(const ScanResult& scan, const fs::path& dir) {
    FileIdentities identities;
    // The source facts are those of the scan, taken before reading, not a fresh stat. A game file
    // edited during the copy therefore differs from its noted facts next time and is read again.
    for (const PlannedFile& p : scan.files)
        identities[p.file.path] = {.source = p.facts, .copy = statFile(dir / kServedFilesFolder / p.file.path, false)};
    if (!saveIdentities(dir, identities)) {
        std::error_code ignored;
        fs::remove(dir / kFileIdentitiesName, ignored);
    }
}

// What the result says of a publication that went through.
void describe(const OutputFolder& out, const ScanResult& scan, const WrittenGeneration& written,
              PublishResult& result) {
    result.ok = true;
    result.files = written.manifest.files.size();
    result.bytes = written.manifest.totalSize;
    result.hashedFiles = written.hashedFiles;
    result.hashedBytes = written.hashedBytes;
    result.indexedFiles = written.indexedFiles;
    result.indexReadBytes = written.indexReadBytes;
    result.release = written.number;
    std::set<std::string> published;
    for (const PlannedFile& p : scan.files) published.insert(p.file.path);
    // Served a, b and c, now publishing b, c and d: only a is counted, giving 1.
    for (const auto& entry : out.served.record.entries) result.removedFiles += published.count(entry.first) ? 0 : 1;
    result.previousLayoutLeft = out.previousLayoutLeft();
}

}  // namespace

PublishResult publishGame(const PublishOptions& options) {
    PublishResult result;
    std::vector<std::string>& problems = result.problems;
    std::optional<GameManifest> header = publicationHeader(options.slug, options.name, options.launch, problems);
    if (!header) return result;
    const fs::path game = canonicalGame(options.gameFolder, problems);
    if (game.empty()) return result;
    const std::optional<OutputFolder> out = openForPublication(game, options.outDir, problems);
    // The key is checked before the scan, so a wrong one is refused before any game file is
    // hashed.
    if (!out || !signingKeyFits(*out, options.signing, problems)) return result;
    const std::optional<ScanResult> scan =
        scanPublication(std::move(*header), game, out->served, options.rehash, problems);
    if (!scan) return result;
    // Not const, because switchToGeneration sets its switched flag.
    std::optional<WrittenGeneration> written = writeGeneration(*out, *scan, options.progress, problems);
    if (!written || !switchToGeneration(*out, *written, signedNow(options.signing), problems)) return result;
    // The release is already being served here, so a failure to note identities does not turn the
    // result into a failure.
    noteIdentities(*scan, written->dir);
    describe(*out, *scan, *written, result);
    return result;
}

ResignResult resignRelease(const fs::path& outDir, const ReleaseSigning& signing) {
    ResignResult result;
    if (signing.key == nullptr) {
        result.problems.push_back("renewing a statement needs the signing key");
        return result;
    }
    const std::optional<OutputFolder> out = openPublished(outDir, result.problems);
    if (!out || !signingKeyFits(*out, signing, result.problems) ||
        !resignServed(*out, signedNow(signing), result.problems))
        return result;
    result.ok = true;
    // The number is present because openPublished yields only a folder with a served generation.
    result.release = *out->served.number;
    return result;
}

}  // namespace ondrel
