/*
 * Writes a KeyList as signed text and reads one back. Reading peels the header and the signature
 * lines off the front of one string_view; what remains is the body, and its exact bytes behind the
 * domain prefix are the signed message. Signers are counted over that message before a body field
 * is parsed, and again when the parsed list names new roots. Writing finishes the body first,
 * because the signatures placed ahead of it cover it.
 */
#include "net/key_list.h"

#include <algorithm>

#include "net/release_statement.h"
#include "net/signed_text.h"

namespace ondrel {

namespace {

constexpr std::string_view kHeader = "ondrel-keys 1\n";
constexpr std::string_view kSignatureTag = "signature ";

struct SignatureLine {
    PublicKey key{};
    Signature signature{};
};

bool contains(const std::vector<PublicKey>& keys, const PublicKey& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The signature lines at the front of `text`: at least one, at most
// kMaxKeyListSignatures, each "<key> <signature>".
std::optional<std::vector<SignatureLine>> takeSignatures(std::string_view& text) {
    std::vector<SignatureLine> lines;
    while (const std::optional<std::string_view> line = takeLine(text, kSignatureTag)) {
        // The size test runs first, so the index of the separator is inside the line when it is
        // read.
        if (lines.size() == kMaxKeyListSignatures || line->size() != kPublicKeyTextBytes + 1 + kSignatureTextBytes ||
            (*line)[kPublicKeyTextBytes] != ' ')
            return std::nullopt;
        const auto key = readPublicKeyText(line->substr(0, kPublicKeyTextBytes));
        const auto signature = readSignatureText(line->substr(kPublicKeyTextBytes + 1));
        if (!key || !signature) return std::nullopt;
        lines.push_back({*key, *signature});
    }
    if (lines.empty()) return std::nullopt;
    return lines;
}

// How many distinct keys of `roots` signed `message`: a key that signed
// twice counts once, and signatures of other keys are not even checked.
size_t distinctSigners(const std::vector<SignatureLine>& lines, const std::vector<PublicKey>& roots,
                       std::string_view message) {
    // Holds keys rather than a number so that repeats can be recognised. A key enters only after
    // its signature checks out: for roots {A, B, C} and lines A (bad), A (good), A (good), B
    // (good) the result is 2.
    std::vector<PublicKey> counted;
    for (const SignatureLine& line : lines) {
        if (!contains(roots, line.key) || contains(counted, line.key)) continue;
        if (verifySignature(line.key, line.signature, message)) counted.push_back(line.key);
    }
    return counted.size();
}

// Consecutive "tag <key>" lines, none twice, at most `most`.
std::optional<std::vector<PublicKey>> takeKeys(std::string_view& body, std::string_view tag, size_t most) {
    std::vector<PublicKey> keys;
    while (const std::optional<std::string_view> line = takeLine(body, tag)) {
        const std::optional<PublicKey> key = readPublicKeyText(*line);
        if (!key || keys.size() == most || contains(keys, *key)) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

// The body's fields, read only after enough signatures checked out.
std::optional<KeyList> readBody(std::string_view body) {
    const auto version = takeLine(body, "version ");
    const auto expires = takeLine(body, "expires ");
    if (!version || !expires) return std::nullopt;
    const auto number = readSignedNumber(*version, kMaxReleaseNumber);
    const auto expiry = readSignedNumber(*expires, kMaxStatementTime);
    // These two calls follow the order of the lines in the text. A release-key line placed after a
    // root line is not taken here and fails the leftover check at the end.
    auto releaseKeys = takeKeys(body, "release-key ", kMaxReleaseKeys);
    auto roots = takeKeys(body, "root ", kMaxRoots);
    if (!number || !expiry || !releaseKeys || releaseKeys->empty() || !roots) return std::nullopt;
    KeyList list{
        .version = *number, .expiresAt = static_cast<int64_t>(*expiry), .releaseKeys = std::move(*releaseKeys)};
    if (!roots->empty()) {
        const auto threshold = takeLine(body, "threshold ");
        // The number of roots is the upper bound, so three roots refuse a threshold of 4. It has
        // to be read before the roots are moved out below.
        const auto count = threshold ? readSignedNumber(*threshold, roots->size()) : std::nullopt;
        if (!count) return std::nullopt;
        list.roots = std::move(*roots);
        list.threshold = static_cast<size_t>(*count);
    }
    // Refuses leftovers such as an unknown line or a threshold without roots.
    if (!body.empty()) return std::nullopt;
    return list;
}

std::string signedMessage(std::string_view body) {
    std::string message(kKeyListDomain);
    message += body;
    return message;
}

}  // namespace

// The line order and the conditional threshold line mirror what readBody takes. When the list
// names roots, `signers` must meet both the old and the new threshold, or readKeyList refuses the
// result.
std::string writeKeyList(const KeyList& list, const std::vector<const SecretKey*>& signers) {
    std::string body = "version " + std::to_string(list.version) + "\nexpires " + std::to_string(list.expiresAt) + "\n";
    for (const PublicKey& key : list.releaseKeys) body += "release-key " + publicKeyText(key) + "\n";
    for (const PublicKey& key : list.roots) body += "root " + publicKeyText(key) + "\n";
    if (!list.roots.empty()) body += "threshold " + std::to_string(list.threshold) + "\n";
    const std::string message = signedMessage(body);
    std::string text(kHeader);
    for (const SecretKey* key : signers)
        text += std::string(kSignatureTag) + publicKeyText(key->publicKey()) + " " + signatureText(key->sign(message)) +
                "\n";
    return text + body;
}

// With roots A and B at threshold 2, a list handing over to B and C at threshold 2 needs lines
// from A, B and C: A and B meet the first count, B and C the second.
std::optional<KeyList> readKeyList(std::string_view bytes, const RootSet& trusted) {
    // A threshold of 0 would let a list through without one valid signature, because no count is
    // below it.
    if (bytes.size() > kMaxKeyListBytes || !bytes.starts_with(kHeader) || trusted.threshold == 0) return std::nullopt;
    bytes.remove_prefix(kHeader.size());
    const std::optional<std::vector<SignatureLine>> lines = takeSignatures(bytes);
    if (!lines) return std::nullopt;
    const std::string message = signedMessage(bytes);
    if (distinctSigners(*lines, trusted.roots, message) < trusted.threshold) return std::nullopt;
    std::optional<KeyList> list = readBody(bytes);
    // New roots take over only when enough of them agree too.
    if (list && !list->roots.empty() && distinctSigners(*lines, list->roots, message) < list->threshold)
        return std::nullopt;
    return list;
}

// Gives one key per line in text order, repeats included; a single malformed line empties the
// whole result.
std::vector<PublicKey> keyListSigners(std::string_view bytes) {
    std::vector<PublicKey> signers;
    if (bytes.size() > kMaxKeyListBytes || !bytes.starts_with(kHeader)) return signers;
    bytes.remove_prefix(kHeader.size());
    const std::optional<std::vector<SignatureLine>> lines = takeSignatures(bytes);
    if (lines)
        for (const SignatureLine& line : *lines) signers.push_back(line.key);
    return signers;
}

}  // namespace ondrel
