/*
 * Makes a written generation the served one. switchToGeneration signs it when there is a key,
 * moves the `current` link and then prunes; resignServed reuses the signing step alone for the
 * generation already served. signingKeyFits is the separate check callers make beforehand, so that
 * launchers are not handed a statement they would refuse. The functions take an OutputFolder whose
 * `served` still describes the state before the run, which is how pruning knows the generation
 * just replaced.
 */
#include "tools/publish/release_switch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "net/manifest.h"
#include "net/release_statement.h"
#include "storage/file_io.h"
#include "storage/sha256.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/key_list_publication.h"
#include "tools/publish/object_store.h"
#include "tools/publish/publish_files.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool fail(std::vector<std::string>& problems, std::string problem) {
    problems.push_back(std::move(problem));
    return false;
}

// Signs generation `number` in `dir`: its manifest's exact bytes as served,
// read back from the disk.
bool signGeneration(const OutputFolder& out, uint64_t number, const fs::path& dir, const ReleaseSigning& signing,
                    std::vector<std::string>& problems) {
    const fs::path manifestPath = dir / kManifestFileName;
    std::string json;
    GameManifest manifest;
    // checkManifest also fills `manifest`, which supplies the slug for the statement. The digest
    // below is taken over the raw bytes in json, not over a manifest written out again, as
    // launchers compare it with what they download.
    if (!readWholeFile(manifestPath, json) || checkManifest(json, manifest).problem != ManifestProblem::None)
        return fail(problems, "cannot read the served manifest " + quotedPath(manifestPath.string()));
    // The range of expiresDays is tested first, which keeps the multiplication small. With now at
    // 1700000000 and 30 days, 2592000 seconds are added and the statement expires at 1702592000.
    if (signing.expiresDays < 1 || signing.expiresDays > kMaxExpiryDays || signing.now <= 0 ||
        signing.now + signing.expiresDays * kSecondsPerDay > kMaxStatementTime)
        return fail(problems, "the expiry must be 1 to " + std::to_string(kMaxExpiryDays) + " days from now");
    Sha256 hash;
    hash.update(json.data(), json.size());
    ReleaseStatement statement{.slug = manifest.slug,
                               .release = number,
                               .manifestSha256 = hash.finishHex(),
                               .manifestSize = json.size(),
                               .signedAt = signing.now,
                               .expiresAt = signing.now + signing.expiresDays * kSecondsPerDay,
                               .objects = false};
    std::error_code ec;
    // True only when the manifest itself is stored as an object under its digest; an error while
    // looking leaves it false.
    statement.objects = fs::exists(out.objectsDir() / statement.manifestSha256, ec);
    const fs::path path = dir / kReleaseStatementName;
    if (!replaceFileContents(path, writeStatement(statement, *signing.key), kPublishedFileMode))
        return fail(problems, "cannot write " + quotedPath(path.string()) + ": " + errnoText(errno));
    return true;
}

// The switch: a new link to the new generation replaces `current` in one
// rename.
bool switchCurrent(const OutputFolder& out, WrittenGeneration& written, std::vector<std::string>& problems) {
    const fs::path temp = out.path / kSwitchLinkName;
    const fs::path current = out.path / kCurrentLink;
    ::unlink(temp.c_str());  // left by a crash
    // The target is relative to the output folder, for example "generations/7", so the link still
    // resolves if the whole folder is moved or mounted elsewhere.
    const std::string target = std::string(kGenerationsFolder) + "/" + std::to_string(written.number);
    // rename replaces the old link atomically, so a request finds either the old generation or the
    // new one, never a missing `current`. Removing and recreating the link would leave a gap.
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), current.c_str()) != 0) {
        // Saved first because the unlink below can overwrite errno.
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(problems,
                    "cannot switch " + quotedPath(current.string()) + " to the new generation: " + errnoText(err));
    }
    written.switched = true;
    // Published from here on; the flush only makes the switch survive a power loss.
    flushFolder(out.path);
    return true;
}

// Keeps the new generation and the one it replaced; every other generation
// goes, and every object neither of them holds (all of them stay when one
// cannot be read).
void pruneAfterSwitch(const OutputFolder& out, uint64_t now) {
    std::map<uint64_t, fs::path> generations;
    listGenerations(out, generations);
    std::error_code ec;
    for (const auto& [number, dir] : generations) {
        // With 6 served before and 7 new, folder 5 is deleted while 6 and 7 stay. An empty served
        // number equals no number, so then only the new generation stays. Errors are not reported;
        // a folder left behind is listed again at the next pruning.
        if (number != now && out.served.number != number) fs::remove_all(dir, ec);
    }
    std::set<std::string> held;
    for (const std::optional<uint64_t> kept : {std::optional<uint64_t>(now), out.served.number}) {
        // No number means nothing was served before, or the layout before generations, which has
        // no generation folder to read objects from.
        if (!kept) continue;
        const std::optional<std::set<std::string>> objects = objectsOf(out.generationDir(*kept));
        if (!objects) return;
        // The union is built before anything is deleted, since both generations can share an
        // object.
        held.insert(objects->begin(), objects->end());
    }
    pruneObjects(out.objectsDir(), held);
}

}  // namespace

bool signingKeyFits(const OutputFolder& out, const ReleaseSigning& signing, std::vector<std::string>& problems) {
    // Nothing to compare without a key, and newKey states that the change is intended; it also
    // skips the key list check below.
    if (signing.key == nullptr || signing.newKey) return true;
    // With a key list, launchers take what a key of the list in force signs,
    // whatever key signed the served release.
    if (const std::optional<std::vector<PublicKey>> delegated = releaseKeysInForce(out.path)) {
        // A list in force decides alone: the signature of the served release is not consulted
        // after it.
        if (std::find(delegated->begin(), delegated->end(), signing.key->publicKey()) != delegated->end()) return true;
        return fail(problems, "the key list in force " +
                                  quotedPath((out.path / kKeyListFolder / kCurrentKeyListName).string()) +
                                  " does not delegate this key, and launchers would refuse its statement; publish a "
                                  "list that does with ondrel-publish keys, or pass --new-key if the key is meant");
    }
    if (out.served.dir.empty()) return true;
    std::string statement;
    const fs::path path = out.served.dir / kReleaseStatementName;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link named release still counts as a
    // statement and must pass the check below. A served release without a statement accepts any
    // key as its first.
    if (!fs::exists(fs::symlink_status(path, ec))) return true;
    // Only this key is offered for verification, so a statement signed with another one is
    // refused, as is an unreadable one.
    if (readWholeFile(path, statement) && readStatement(statement, {signing.key->publicKey()})) return true;
    return fail(problems, "the served release " + quotedPath(path.string()) +
                              " is not signed with this key, and launchers trusting the key it is signed with would "
                              "refuse the new statement; pass --new-key if the key is meant to change");
}

bool switchToGeneration(const OutputFolder& out, WrittenGeneration& written, const ReleaseSigning& signing,
                        std::vector<std::string>& problems) {
    // Signing comes before the switch, so the statement is in place when `current` first points at
    // the generation, and a signing failure leaves the old one served. Pruning comes last, because
    // until the switch succeeds the old generations may still be needed.
    if (signing.key != nullptr && !signGeneration(out, written.number, written.dir, signing, problems)) return false;
    if (!switchCurrent(out, written, problems)) return false;
    pruneAfterSwitch(out, written.number);
    return true;
}

bool resignServed(const OutputFolder& out, const ReleaseSigning& signing, std::vector<std::string>& problems) {
    // Only the statement file is replaced; `current` and the older generations stay as they are.
    // The caller must have opened a folder whose served number is set.
    return signGeneration(out, *out.served.number, out.served.dir, signing, problems);
}

}  // namespace ondrel
