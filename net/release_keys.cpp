#include "net/release_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/unique_fd.h"
#include "storage/settings.h"

namespace ondrel {

namespace {

static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);
static_assert(kSecretKeyBytes == crypto_sign_SECRETKEYBYTES);

constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;

// libsodium picks its implementations once; later calls do nothing.
void initSodium() {
    static const int ready = sodium_init();
    (void)ready;
}

std::string base64(const uint8_t* bytes, size_t length) {
    std::string text(sodium_base64_ENCODED_LEN(length, kBase64), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, kBase64);
    text.pop_back();  // the terminating zero
    return text;
}

// Exactly `length` bytes from their canonical base64 form, nothing else.
bool fromBase64(std::string_view text, uint8_t* bytes, size_t length) {
    if (text.size() != sodium_base64_ENCODED_LEN(length, kBase64) - 1) return false;
    size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes, length, text.data(), text.size(), nullptr, &decoded, &end, kBase64) != 0 ||
        decoded != length || end != text.data() + text.size())
        return false;
    // The unused bits of the last character must be zero: one key, one text.
    return base64(bytes, length) == text;
}

// A key file holds a line or a few: anything larger is no key file.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

// "*.pub" in any case: a key named "a.PUB" is a key file, not a file passed over.
bool isKeyFileName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pub";
}

// The key files of `folder` in name order; one empty path in their place when
// the folder cannot be listed to its end, which refuses that source.
std::vector<std::filesystem::path> keyFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (isKeyFileName(it->path())) files.push_back(it->path());
    }
    if (ec) return {std::filesystem::path()};
    std::sort(files.begin(), files.end());
    return files;
}

// The contents of a small file, read only when it is (or links to) a
// regular file of a key file's size: a FIFO must not hang start-up, nor a
// device like /dev/zero fill the memory.
std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat facts {};
    if (!fd.valid() || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        static_cast<uint64_t>(facts.st_size) > kMaxKeyFileBytes)
        return std::nullopt;
    std::string text(static_cast<size_t>(facts.st_size) + 1, '\0');
    const ssize_t got = readFull(fd.get(), text.data(), text.size());
    if (got < 0 || static_cast<size_t>(got) >= text.size()) return std::nullopt;  // grew while read
    text.resize(static_cast<size_t>(got));
    return text;
}

// The folder's threshold file: `fallback` when there is none, the number it
// holds (1 to 999) when it is one, kUnreachableThreshold for anything else.
size_t readThresholdFile(const std::filesystem::path& file, size_t fallback) {
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return fallback;
    const std::optional<std::string> text = readSmallFile(file);
    const std::string_view number = text ? trimBlanks(*text) : std::string_view();
    if (number.empty() || number.size() > 3 || number.front() == '0' ||
        number.find_first_not_of("0123456789") != std::string_view::npos)
        return kUnreachableThreshold;
    return std::max(fallback, static_cast<size_t>(std::stoul(std::string(number))));
}

}  // namespace

SecretText::~SecretText() {
    sodium_memzero(value.data(), value.size());
}

SecretKey::~SecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

void SecretKey::generate() {
    initSodium();
    PublicKey ignored;
    crypto_sign_keypair(ignored.data(), bytes_.data());
    valid_ = true;
}

bool SecretKey::read(std::string_view text) {
    valid_ = fromBase64(text, bytes_.data(), bytes_.size());
    if (!valid_) sodium_memzero(bytes_.data(), bytes_.size());
    return valid_;
}

void SecretKey::write(SecretText& out) const {
    out.value.assign(sodium_base64_ENCODED_LEN(bytes_.size(), kBase64), '\0');
    sodium_bin2base64(out.value.data(), out.value.size(), bytes_.data(), bytes_.size(), kBase64);
    out.value.back() = '\n';  // in place of the terminating zero: no copy of the text is made
}

PublicKey SecretKey::publicKey() const {
    initSodium();
    PublicKey key;
    crypto_sign_ed25519_sk_to_pk(key.data(), bytes_.data());
    return key;
}

Signature SecretKey::sign(std::string_view message) const {
    initSodium();
    Signature signature;
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), bytes_.data());
    return signature;
}

std::string publicKeyText(const PublicKey& key) {
    return base64(key.data(), key.size());
}

std::optional<PublicKey> readPublicKeyText(std::string_view text) {
    PublicKey key;
    if (!fromBase64(text, key.data(), key.size())) return std::nullopt;
    return key;
}

std::string signatureText(const Signature& signature) {
    return base64(signature.data(), signature.size());
}

std::optional<Signature> readSignatureText(std::string_view text) {
    Signature signature;
    if (!fromBase64(text, signature.data(), signature.size())) return std::nullopt;
    return signature;
}

bool verifySignature(const PublicKey& key, const Signature& signature, std::string_view message) {
    initSodium();
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

std::optional<std::vector<PublicKey>> readPublicKeys(std::string_view text) {
    std::vector<PublicKey> keys;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = trimBlanks(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty()) continue;
        const std::optional<PublicKey> key = readPublicKeyText(line);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

std::optional<std::vector<PublicKey>> readPublicKeyFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = readSmallFile(file);
    if (!text) return std::nullopt;
    return readPublicKeys(*text);
}

TrustedKeys loadTrustedKeys(std::string_view builtIn, const std::filesystem::path& folder, size_t builtInThreshold) {
    TrustedKeys trusted{.threshold = builtInThreshold};
    // Any key source makes releases checked, also one that is refused.
    const auto add = [&trusted](std::optional<std::vector<PublicKey>> keys) {
        trusted.checked = true;
        if (keys) trusted.keys.insert(trusted.keys.end(), keys->begin(), keys->end());
    };
    if (!trimBlanks(builtIn).empty()) add(readPublicKeys(builtIn));
    // Only a folder that is surely absent leaves releases unchecked: one that
    // cannot be listed (permissions, no descriptors left, a sandbox) or holds
    // no key makes every release refused rather than taken as it comes.
    std::error_code ec;
    if (std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::not_found) return trusted;
    trusted.checked = true;
    for (const std::filesystem::path& file : keyFiles(folder)) add(readPublicKeyFile(file));
    trusted.threshold = readThresholdFile(folder / kThresholdFileName, builtInThreshold);
    return trusted;
}

}  // namespace ondrel
