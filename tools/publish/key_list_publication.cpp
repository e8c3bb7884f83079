/*
 * Builds, signs and stores the next version of a folder's key list, and reads back the release
 * keys of the current one. A publication gathers its keys and checks them in memory first, so a
 * refused request ends before the key folder is created or a version is chosen. Only then is the
 * version taken from the names already in the folder, the list signed, and the same text stored
 * under its number and as the current list. Problems collect as messages in the caller's vector,
 * and the first one ends the work.
 */
#include "tools/publish/key_list_publication.h"

#include <algorithm>
#include <optional>

#include "net/key_list.h"
#include "storage/file_io.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/output_folder.h"
#include "tools/publish/publish_files.h"
#include "tools/publish/signing_key.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// The keys of every public key file, none twice; false with a problem.
bool readPublicKeysOf(const std::vector<fs::path>& files, std::vector<PublicKey>& keys,
                      std::vector<std::string>& problems) {
    for (const fs::path& file : files) {
        const std::optional<std::vector<PublicKey>> read = readPublicKeyFile(file);
        // A file that reads well but holds no key is refused like an unreadable one.
        if (!read || read->empty()) {
            problems.push_back("cannot read a public key from " + quotedPath(file.string()));
            return false;
        }
        for (const PublicKey& key : *read) {
            // `keys` grows across all the files, so this finds a repeat within one file as well as
            // between two.
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                problems.push_back("the key in " + quotedPath(file.string()) + " is given twice");
                return false;
            }
            keys.push_back(key);
        }
    }
    return true;
}

// The highest version published in `folder`; 0 for none.
uint64_t highestVersion(const fs::path& folder) {
    // Gaps are not filled: with 1, 2 and 5 present the result is 5 and the next list becomes 6. A
    // folder that cannot be opened gives 0, so numbering starts at 1.
    uint64_t highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (const std::optional<uint64_t> number = generationNumber(it->path().filename().string()))
            highest = std::max(highest, *number);
    }
    return highest;
}

// How many of `roots` are among the signers' keys.
size_t signersAmong(const std::vector<PublicKey>& roots, const std::vector<PublicKey>& signers) {
    // Counting runs over the roots, which hold no duplicates by now, so a signer's key given twice
    // still counts once.
    return static_cast<size_t>(std::count_if(roots.begin(), roots.end(), [&](const PublicKey& root) {
        return std::find(signers.begin(), signers.end(), root) != signers.end();
    }));
}

bool checkNewRoots(const KeyList& list, const std::vector<PublicKey>& signers, std::vector<std::string>& problems) {
    // Without new roots the threshold has to stay 0; any other value is refused rather than
    // ignored.
    if (list.roots.empty()) {
        if (list.threshold != 0) problems.push_back("--threshold goes with --new-root");
        return list.threshold == 0;
    }
    if (list.threshold < 1 || list.threshold > list.roots.size() || list.roots.size() > kMaxRoots) {
        problems.push_back("--threshold takes a number from 1 to the count of new roots (at most " +
                           std::to_string(kMaxRoots) + ")");
        return false;
    }
    // With new roots A, B and C, a threshold of 2 and signers A and X, only A counts: 1 is below
    // 2, so the list is refused.
    if (signersAmong(list.roots, signers) < list.threshold) {
        problems.push_back("the new roots must sign too: give --root-key for at least " +
                           std::to_string(list.threshold) + " of them");
        return false;
    }
    return true;
}

// The list `publication` asks for, and its signers; false with problems.
bool buildList(const KeyListPublication& publication, KeyList& list, std::vector<SecretKey>& signers,
               std::vector<std::string>& problems) {
    if (publication.rootKeys.empty() || publication.releaseKeys.empty()) {
        problems.push_back("a key list needs --root-key and --release-key");
        return false;
    }
    signers = std::vector<SecretKey>(publication.rootKeys.size());
    std::vector<PublicKey> signerKeys;
    for (size_t i = 0; i < signers.size(); ++i) {
        std::string error;
        if (!readSecretKeyFile(publication.rootKeys[i], signers[i], error)) {
            problems.push_back(error);
            return false;
        }
        signerKeys.push_back(signers[i].publicKey());
    }
    if (!readPublicKeysOf(publication.releaseKeys, list.releaseKeys, problems) ||
        !readPublicKeysOf(publication.newRoots, list.roots, problems))
        return false;
    if (list.releaseKeys.size() > kMaxReleaseKeys) {
        problems.push_back("at most " + std::to_string(kMaxReleaseKeys) + " release keys");
        return false;
    }
    // Set before checkNewRoots, which reads the threshold from the list.
    list.threshold = publication.threshold;
    // The product is taken in 64 bits because a 32-bit int would overflow from 24856 days on. The
    // default 180 days add 15552000 seconds.
    list.expiresAt = publication.now + int64_t{publication.expiresDays} * 86400;
    return checkNewRoots(list, signerKeys, problems);
}

}  // namespace

KeyListPublished publishKeyList(const KeyListPublication& publication) {
    KeyListPublished result;
    std::optional<OutputFolder> out = openPublished(publication.outDir, result.problems);
    if (!out) return result;
    KeyList list;
    std::vector<SecretKey> signers;
    if (!buildList(publication, list, signers, result.problems)) return result;
    const fs::path folder = out->path / kKeyListFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    list.version = highestVersion(folder) + 1;
    // These pointers lead into `signers`, which must not be resized or destroyed until
    // writeKeyList returns.
    std::vector<const SecretKey*> signing;
    for (const SecretKey& key : signers) signing.push_back(&key);
    const std::string text = writeKeyList(list, signing);
    // The order matters: `||` stops at the first failure, so the current list is not touched
    // unless the numbered file was written. If only the second write fails, the numbered file
    // remains and the next run takes the number after it.
    if (ec || !replaceFileContents(folder / std::to_string(list.version), text, kPublishedFileMode) ||
        !replaceFileContents(folder / kCurrentKeyListName, text, kPublishedFileMode)) {
        result.problems.push_back("cannot write the key list into " + quotedPath(folder.string()));
        return result;
    }
    result.ok = true;
    result.version = list.version;
    return result;
}

std::optional<std::vector<PublicKey>> releaseKeysInForce(const fs::path& outDir) {
    const fs::path path = outDir / kKeyListFolder / kCurrentKeyListName;
    std::error_code ec;
    // The link itself is examined, so a dangling one counts as a list that is present and goes on
    // to the read below.
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
    std::string text;
    if (!readWholeFile(path, text)) return std::vector<PublicKey>{};
    // The roots come from the same text, with a threshold of 1, so the caller needs no root keys;
    // success does not tell whether a launcher's own roots accept the list.
    std::optional<KeyList> list = readKeyList(text, {.roots = keyListSigners(text), .threshold = 1});
    if (!list) return std::vector<PublicKey>{};
    return std::move(list->releaseKeys);
}

}  // namespace ondrel
