/*
 * Makes a certificate authority and server certificates with OpenSSL and stores them as PEM files.
 * Both kinds begin with newKey and newCertificate, then receive an issuer and extensions, and are
 * signed last, because the signature covers everything before it. The authority signs itself,
 * while issue signs with the authority's key. Failures that check sees become exceptions, and a
 * certificate's files are written only once it is signed.
 */
#include "tests/support/test_ca.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace ondrel {

namespace {

using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using Certificate = std::unique_ptr<X509, void (*)(X509*)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "a key");
    return key;
}

void addExtension(X509* subject, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context lets a value refer to the certificates: "hash" is worked out from the subject's
    // public key, and "keyid" is taken from the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr && X509_add_ext(subject, extension, -1) == 1, "an extension");
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName` with `key`, its dates and a random serial;
// signed and given its issuer by the caller.
Certificate newCertificate(const std::string& commonName, EVP_PKEY* key) {
    Certificate x(X509_new(), X509_free);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    check(x != nullptr && X509_set_version(x.get(), 2) == 1, "a certificate");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "a serial");
    // Clearing the top bit keeps the serial within 127 bits, so its DER form fits in 16 bytes
    // without a leading zero byte to keep it positive.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x.get())) != nullptr, "a serial");
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 2 * 24 * 3600);
    // This points into the certificate itself, so adding an entry changes the subject directly and
    // the name must not be freed here.
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    check(X509_set_pubkey(x.get(), key) == 1, "a public key");
    return x;
}

// Opens `path` for writing with `mode`, replacing what was there.
FILE* create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    check(file != nullptr, "a PEM file");
    return file;
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* file = create(path, 0600);
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The file is closed whether or not the write worked. The result of fclose counts too, since
    // buffered bytes may fail only when flushed.
    check(std::fclose(file) == 0 && written, "writing a key");
}

void writeCertificates(const std::filesystem::path& path, X509* first, X509* second) {
    FILE* file = create(path, 0644);
    // The order matters to a server that loads the file as a chain: its own certificate has to
    // come first, then its issuer. A null second writes just one.
    const bool written = PEM_write_X509(file, first) == 1 && (!second || PEM_write_X509(file, second) == 1);
    check(std::fclose(file) == 0 && written, "writing a certificate");
}

// Shared by keys and certificates, whose PEM readers take the same arguments. The file is closed
// before the result is checked, so a bad PEM does not leave it open when check throws.
template <typename T, typename Read>
T readPem(const std::filesystem::path& path, Read read, void (*release)(typename T::element_type*)) {
    FILE* file = std::fopen(path.c_str(), "r");
    check(file != nullptr, "reading a PEM file");
    T value(read(file, nullptr, nullptr, nullptr), release);
    std::fclose(file);
    check(value != nullptr, "reading a PEM file");
    return value;
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& dir, const std::string& name)
    : files_{.certificate = dir / (name + ".crt"), .key = dir / (name + ".key")} {
    key_ = newKey();
    certificate_ = newCertificate("Ondrel throw-away " + name, key_.get());
    X509* x = certificate_.get();
    // Issuer and subject are the same name, which makes this a self-signed root.
    check(X509_set_issuer_name(x, X509_get_subject_name(x)) == 1, "an issuer");
    addExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue relies on this identifier when it adds its "keyid" extension.
    addExtension(x, x, NID_subject_key_identifier, "hash");
    check(X509_sign(x, key_.get(), EVP_sha256()) > 0, "signing the CA");
    writeKey(files_.key, key_.get());
    writeCertificates(files_.certificate, x, nullptr);
}

// Nothing is written here; files() gives back the paths passed in.
TestCa::TestCa(const PemFiles& files) : files_(files) {
    key_ = readPem<Key>(files.key, PEM_read_PrivateKey, EVP_PKEY_free);
    certificate_ = readPem<Certificate>(files.certificate, PEM_read_X509, X509_free);
}

PemFiles TestCa::issue(const std::filesystem::path& dir, const std::string& name, const std::string& host) const {
    const PemFiles out{.certificate = dir / (name + ".crt"), .key = dir / (name + ".key")};
    const Key key = newKey();
    const Certificate leaf = newCertificate(host, key.get());
    X509* x = leaf.get();
    check(X509_set_issuer_name(x, X509_get_subject_name(certificate_.get())) == 1, "an issuer");
    in_addr address{};
    const bool ip = ::inet_pton(AF_INET, host.c_str(), &address) == 1;
    addExtension(x, certificate_.get(), NID_subject_alt_name, (ip ? "IP:" : "DNS:") + host);
    addExtension(x, certificate_.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(x, certificate_.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(x, certificate_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(x, certificate_.get(), NID_authority_key_identifier, "keyid");
    // Signed with the authority's key_, not the new key, whose public half is already in the
    // certificate.
    check(X509_sign(x, key_.get(), EVP_sha256()) > 0, "signing a certificate");
    writeKey(out.key, key.get());
    writeCertificates(out.certificate, x, certificate_.get());
    return out;
}

}  // namespace ondrel
