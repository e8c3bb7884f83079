/*
 * Decides which keys a release statement may be signed by, from the stored record, the server's
 * key list and the clock. checkKeyList turns the record into a Trust, requests the list and has
 * walkTo check it, which moves a copy of that Trust forward through walkOne. The served list is
 * then held against the version accepted at the start and the clock, taken into the copy, and
 * saved before any key is returned. A stop, a failed check or a 404 writes nothing.
 */
#include "core/release/key_list_check.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/release/body_request.h"
#include "net/key_list.h"
#include "storage/accepted_key_list.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// The trust a check starts from and walks forward.
struct Trust {
    RootSet roots{};
    uint64_t version = 0;  // 0: no list accepted yet
    int64_t expiresAt = 0;
    std::vector<PublicKey> releaseKeys{};
};

KeyListCheckResult failed(Failure failure) {
    return {.outcome = Outcome::failed(std::move(failure))};
}

// What the product's roots are, as a record names them: a record grown from
// other roots or another threshold is not this launcher's.
std::string baseOf(const TrustedKeys& trust) {
    std::vector<std::string> texts;
    for (const PublicKey& key : trust.keys) texts.push_back(publicKeyText(key));
    // Sorted so that the order in which the product lists its keys does not change the digest; a
    // changed threshold does.
    std::sort(texts.begin(), texts.end());
    std::string all = "threshold " + std::to_string(trust.threshold) + "\n";
    for (const std::string& text : texts) all += text + "\n";
    Sha256 hash;
    hash.update(all.data(), all.size());
    return hash.finishHex();
}

std::optional<std::vector<PublicKey>> keysOf(const std::vector<std::string>& texts) {
    std::vector<PublicKey> keys;
    for (const std::string& text : texts) {
        const std::optional<PublicKey> key = readPublicKeyText(text);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

std::vector<std::string> textsOf(const std::vector<PublicKey>& keys) {
    std::vector<std::string> texts;
    for (const PublicKey& key : keys) texts.push_back(publicKeyText(key));
    return texts;
}

// Falls back to the product's roots at version 0 when the record is absent, has another base or
// holds even one unreadable key, so no version accepted earlier counts then.
Trust trustOf(const std::optional<AcceptedKeyList>& record, const TrustedKeys& product) {
    const Trust fresh{.roots = {.roots = product.keys, .threshold = product.threshold}};
    if (!record || record->base != baseOf(product)) return fresh;
    std::optional<std::vector<PublicKey>> roots = keysOf(record->roots);
    std::optional<std::vector<PublicKey>> releaseKeys = keysOf(record->releaseKeys);
    if (!roots || !releaseKeys) return fresh;
    return {.roots = {.roots = std::move(*roots), .threshold = record->threshold},
            .version = record->version,
            .expiresAt = record->expiresAt,
            .releaseKeys = std::move(*releaseKeys)};
}

AcceptedKeyList recordOf(const Trust& trust, const TrustedKeys& product) {
    return {.base = baseOf(product),
            .version = trust.version,
            .expiresAt = trust.expiresAt,
            .threshold = trust.roots.threshold,
            .roots = textsOf(trust.roots.roots),
            .releaseKeys = textsOf(trust.releaseKeys)};
}

void take(Trust& trust, KeyList list) {
    trust.version = list.version;
    trust.expiresAt = list.expiresAt;
    trust.releaseKeys = std::move(list.releaseKeys);
    // A list without roots leaves the current roots and threshold in force.
    if (!list.roots.empty()) trust.roots = {.roots = std::move(list.roots), .threshold = list.threshold};
}

// Can be empty: with a threshold of 2 and an expired list, neither condition adds a key. With a
// threshold of 1 and a list in date, the result is the release keys followed by the roots.
std::vector<PublicKey> statementKeys(const Trust& trust, int64_t now) {
    std::vector<PublicKey> keys;
    if (trust.version > 0 && now < trust.expiresAt) keys = trust.releaseKeys;
    if (trust.roots.threshold == 1) keys.insert(keys.end(), trust.roots.roots.begin(), trust.roots.roots.end());
    return keys;
}

BodyAnswer requestList(const std::string& url, StopToken stop, const LauncherHooks& hooks) {
    return requestBody(url, Method::Get, kMaxKeyListBytes, hooks.limits.manifestTimeoutMs, hooks.limits, stop);
}

// The version after `trust`'s, taken into it when it checks out against
// `trust`'s roots; false when it is not there or does not.
bool walkOne(const std::string& server, Trust& trust, StopToken stop, const LauncherHooks& hooks) {
    const uint64_t next = trust.version + 1;
    const BodyAnswer answer = requestList(server + kKeyListVersionPrefix + std::to_string(next), stop, hooks);
    if (answer.status != 200 || answer.result != CURLE_OK) return false;
    std::optional<KeyList> list = readKeyList(answer.body, trust.roots);
    // With version 4 in `trust`, `next` is 5, and a properly signed list numbered 4 or 6 at that
    // address is refused, so the walk skips no version.
    if (!list || list->version != next) return false;
    take(trust, std::move(*list));
    return true;
}

// The served list checked against `trust`, walking missed versions forward
// into `trust` as long as it does not check out.
std::optional<KeyList> walkTo(const std::string& body, const std::string& server, Trust& trust, StopToken stop,
                              const LauncherHooks& hooks) {
    std::optional<KeyList> list = readKeyList(body, trust.roots);
    // Say version 3 is accepted and the served list, version 6, is signed by roots that version 5
    // brought in: the first check fails, 4 and 5 are taken, and the check after 5 passes. A stop
    // can leave `list` empty, so the caller tests for it before calling the list unsigned.
    for (int step = 0; !list && step < kMaxKeyListWalk && !stop.stopped(); ++step) {
        if (!walkOne(server, trust, stop, hooks)) return std::nullopt;
        list = readKeyList(body, trust.roots);
    }
    return list;
}

}  // namespace

KeyListCheckResult checkKeyList(const std::string& server, StopToken stop, const LauncherHooks& hooks) {
    const std::optional<AcceptedKeyList> record = readAcceptedKeyList(hooks.keyListRecord);
    const Trust accepted = trustOf(record, hooks.trust);
    const int64_t now = hooks.wallClock();
    const BodyAnswer answer = requestList(server + kKeyListPath, stop, hooks);
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    // No list is served: the accepted trust answers as it stands, and the digest is given only if
    // a list was accepted before.
    if (answer.status == 404 && answer.result == CURLE_OK)
        return {.statementKeys = statementKeys(accepted, now),
                .rootsDigest = accepted.version > 0 ? baseOf(hooks.trust) : std::string()};
    if (Failure failure = signedTextFailure(answer)) return failed(std::move(failure));
    // The walk changes a copy, since the version comparison below needs the number accepted before
    // it.
    Trust walked = accepted;
    std::optional<KeyList> list = walkTo(answer.body, server, walked, stop, hooks);
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    if (!list) return failed({.kind = FailureKind::ReleaseNotSigned});
    if (list->version < accepted.version) return failed({.kind = FailureKind::ReleaseRolledBack});
    if (now >= list->expiresAt)
        return failed({.kind = FailureKind::ReleaseExpired, .expiresAt = list->expiresAt, .clock = now});
    take(walked, std::move(*list));
    const AcceptedKeyList updated = recordOf(walked, hooks.trust);
    // Without a record `updated` always differs, so the first list is saved; an unchanged one
    // writes nothing. A failed save fails the check, so no keys are handed out on a trust that was
    // not recorded.
    if (updated != record && !saveAcceptedKeyList(hooks.keyListRecord, updated))
        return failed({.kind = FailureKind::CannotSave, .path = hooks.keyListRecord.string()});
    return {.statementKeys = statementKeys(walked, now), .rootsDigest = updated.base};
}

}  // namespace ondrel
