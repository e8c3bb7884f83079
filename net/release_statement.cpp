/*
 * Turns a release statement into signed text and back. Writing builds the body, signs it, then
 * puts the header, key and signature lines in front. Reading peels those lines off, checks key and
 * signature over the remaining bytes, and only then parses the fields. Both directions share
 * signedMessage, so a change to the prefix or to the body's lines must be made on both sides at
 * once.
 */
#include "net/release_statement.h"

#include <algorithm>

#include "net/protocol_rules.h"
#include "net/signed_text.h"

namespace ondrel {

namespace {

constexpr std::string_view kHeader = "ondrel-release 1\n";
constexpr std::string_view kKeyTag = "key ";
constexpr std::string_view kSignatureTag = "signature ";

std::optional<int64_t> readTime(std::string_view text) {
    // The limit fits in int64_t, so the cast below cannot change the value.
    const std::optional<uint64_t> value = readSignedNumber(text, kMaxStatementTime);
    if (!value) return std::nullopt;
    return static_cast<int64_t>(*value);
}

// The body's fields, read only after its signature checked out.
std::optional<ReleaseStatement> readBody(std::string_view body) {
    ReleaseStatement s;
    // Each call takes its line off the front of `body`, so the order must match writeStatement's;
    // bytes left after the last line refuse the statement.
    const auto slug = takeLine(body, "slug ");
    const auto release = takeLine(body, "release ");
    const auto digest = takeLine(body, "manifest-sha256 ");
    const auto size = takeLine(body, "manifest-size ");
    const auto signedAt = takeLine(body, "signed ");
    const auto expires = takeLine(body, "expires ");
    const auto objects = takeLine(body, "objects ");
    if (!slug || !release || !digest || !size || !signedAt || !expires || !objects || !body.empty())
        return std::nullopt;
    if (!isValidSlug(*slug) || !isSha256Hex(*digest)) return std::nullopt;
    const auto releaseNumber = readSignedNumber(*release, kMaxReleaseNumber);
    const auto manifestSize = readSignedNumber(*size, kMaxManifestBytes);
    const auto signedTime = readTime(*signedAt);
    const auto expiry = readTime(*expires);
    // Expiry must be strictly later: signed 100 with expires 100 is refused.
    if (!releaseNumber || !manifestSize || !signedTime || !expiry || *expiry <= *signedTime) return std::nullopt;
    if (*objects != "yes" && *objects != "no") return std::nullopt;
    return ReleaseStatement{.slug = std::string(*slug),
                            .release = *releaseNumber,
                            .manifestSha256 = std::string(*digest),
                            .manifestSize = *manifestSize,
                            .signedAt = *signedTime,
                            .expiresAt = *expiry,
                            .objects = *objects == "yes"};
}

std::string signedMessage(std::string_view body) {
    std::string message(kStatementDomain);
    message += body;
    return message;
}

}  // namespace

std::string writeStatement(const ReleaseStatement& s, const SecretKey& key) {
    // std::to_string gives the plain digits readSignedNumber accepts, but a zero field, such as
    // "release 0", would be signed here and then refused by readStatement.
    const std::string body = "slug " + s.slug + "\nrelease " + std::to_string(s.release) + "\nmanifest-sha256 " +
                             s.manifestSha256 + "\nmanifest-size " + std::to_string(s.manifestSize) + "\nsigned " +
                             std::to_string(s.signedAt) + "\nexpires " + std::to_string(s.expiresAt) + "\nobjects " +
                             (s.objects ? "yes" : "no") + "\n";
    return std::string(kHeader) + std::string(kKeyTag) + publicKeyText(key.publicKey()) + "\n" +
           std::string(kSignatureTag) + signatureText(key.sign(signedMessage(body))) + "\n" + body;
}

std::optional<ReleaseStatement> readStatement(std::string_view bytes, const std::vector<PublicKey>& trusted) {
    if (bytes.size() > kMaxStatementBytes || !bytes.starts_with(kHeader)) return std::nullopt;
    bytes.remove_prefix(kHeader.size());
    const auto keyText = takeLine(bytes, kKeyTag);
    const auto signatureLine = takeLine(bytes, kSignatureTag);
    if (!keyText || !signatureLine) return std::nullopt;
    const std::optional<PublicKey> key = readPublicKeyText(*keyText);
    const std::optional<Signature> signature = readSignatureText(*signatureLine);
    // The key line is only a claim until it equals a trusted key; an empty `trusted` refuses every
    // statement.
    if (!key || !signature || std::find(trusted.begin(), trusted.end(), *key) == trusted.end()) return std::nullopt;
    // `bytes` is down to the body here, the same bytes writeStatement signed.
    if (!verifySignature(*key, *signature, signedMessage(bytes))) return std::nullopt;
    std::optional<ReleaseStatement> statement = readBody(bytes);
    // The signer is not a body field, so readBody leaves it zeroed and it is filled in here.
    if (statement) statement->signer = *key;
    return statement;
}

}  // namespace ondrel
