#pragma once
// The publisher's signing key on disk: `keygen` writes a key pair once, and
// a publication reads the secret half. The secret key file is created with
// mode 0600 (never wider, whatever the umask) and is never overwritten; its
// contents are never printed, and a file others may read or write is refused.
//
// Thread-safety: plain functions.
#include <filesystem>
#include <string>

#include "net/release_keys.h"

namespace ondrel {

constexpr const char* kSecretKeyFileName = "ondrel-signing.key";
constexpr const char* kPublicKeyFileName = "ondrel-signing.pub";

// A new key pair in `folder` (made when missing): kSecretKeyFileName (the
// secret key's text form and a newline, mode 0600) and kPublicKeyFileName
// (the public key's, mode 0644). Refused when either file exists; nothing is
// left behind by a failure. False with `error` set.
bool writeKeyPair(const std::filesystem::path& folder, std::string& error);

// The secret key in `file`; false with `error` set when it cannot be read,
// is not a key, or its mode lets anyone but its owner read or write it.
bool readSecretKeyFile(const std::filesystem::path& file, SecretKey& key, std::string& error);

}  // namespace ondrel
