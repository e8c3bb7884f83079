#pragma once
// A throw-away certificate authority for TLS tests and the server
// certificates it signs, written as PEM files; made with OpenSSL's API (EC
// P-256 keys, SHA-256 signatures, valid from an hour ago for two days). Keys
// are written mode 0600.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/test_server.h"

namespace ondrel {

// Thread-compatible; throws std::runtime_error when OpenSSL or a file fails.
class TestCa {
public:
    // A new CA named `name`: dir/name.crt and dir/name.key.
    TestCa(const std::filesystem::path& dir, const std::string& name);
    // A CA made earlier (by this class or by the openssl command).
    explicit TestCa(const PemFiles& files);

    // A server certificate for `host` (an IPv4 address or a DNS name),
    // signed by this CA: dir/name.crt holds it and then the CA's, dir/name.key its key.
    PemFiles issue(const std::filesystem::path& dir, const std::string& name, const std::string& host) const;
    const PemFiles& files() const { return files_; }

private:
    PemFiles files_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, void (*)(X509*)> certificate_{nullptr, X509_free};
};

}  // namespace ondrel
