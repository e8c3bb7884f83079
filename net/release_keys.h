#pragma once
// Ed25519 keys of signed releases: the publisher's secret key, the public
// keys a launcher trusts, their one-line text forms, signing and checking.
// The one module that calls libsodium.
//
// Text forms are base64 (standard alphabet, padded, canonical): a public key
// is 44 characters, a signature or a secret key 88.
//
// Thread-safety: every function is safe from any thread; a SecretKey is a
// plain value owned by one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kSecretKeyBytes = 64;
constexpr size_t kPublicKeyTextBytes = 44;
constexpr size_t kSignatureTextBytes = 88;

using PublicKey = std::array<uint8_t, kPublicKeyBytes>;
using Signature = std::array<uint8_t, kSignatureBytes>;

// A string holding secret text, wiped when it goes away.
class SecretText {
public:
    SecretText() = default;
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    std::string value;
};

// A secret key, wiped from memory when it goes away; never copied.
class SecretKey {
public:
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    // A fresh key from the system's randomness.
    void generate();
    // The key in its text form; false (and nothing kept) when `text` is not one.
    bool read(std::string_view text);
    // The text form and a newline, as a key file holds it.
    void write(SecretText& out) const;
    PublicKey publicKey() const;
    Signature sign(std::string_view message) const;
    bool valid() const { return valid_; }

private:
    std::array<uint8_t, kSecretKeyBytes> bytes_{};
    bool valid_ = false;
};

std::string publicKeyText(const PublicKey& key);
std::optional<PublicKey> readPublicKeyText(std::string_view text);
std::string signatureText(const Signature& signature);
std::optional<Signature> readSignatureText(std::string_view text);

// Whether `signature` is `key`'s over exactly `message`.
bool verifySignature(const PublicKey& key, const Signature& signature, std::string_view message);

// The keys of a public key file or of the build setting: one key a line
// (spaces and tabs around it ignored, blank lines skipped). Nothing when any
// other line is there: a file with a junk line is refused as a whole.
std::optional<std::vector<PublicKey>> readPublicKeys(std::string_view text);

// The keys of one public key file (readPublicKeys), read only when it is a
// regular file of a key file's size; nothing otherwise.
std::optional<std::vector<PublicKey>> readPublicKeyFile(const std::filesystem::path& file);

// The keys a launcher checks releases against: its root keys.
struct TrustedKeys {
    std::vector<PublicKey> keys{};
    // How many distinct roots must sign a key list; a statement signed by a
    // root alone is taken only when this is 1. kUnreachableThreshold when a
    // threshold file could not be read: nothing is taken then.
    size_t threshold = 1;
    // Releases must be signed: a key was built in or a key file was found
    // (also when none of them could be read: a damaged key file makes every
    // release refused, never unchecked).
    bool checked = false;
};

constexpr size_t kUnreachableThreshold = static_cast<size_t>(-1);
// The name of the threshold file in a keys folder: one number.
constexpr const char* kThresholdFileName = "threshold";

// The keys of the build setting (`builtIn`, keys separated by blanks or
// lines) and of every "*.pub" file (any case) in `folder`; the threshold is
// the higher of `builtInThreshold` and the number in `folder`'s threshold
// file, so a file can raise it but never lower it. Releases stay
// unchecked only when the build setting is empty and the folder is absent:
// a folder that is there but cannot be listed or yields no key, a key file
// that is not a small regular file, or a setting that is no key list leaves
// the launcher checking releases with fewer keys, none at worst.
TrustedKeys loadTrustedKeys(std::string_view builtIn, const std::filesystem::path& folder, size_t builtInThreshold = 1);

}  // namespace ondrel
