/*
 * Issues a test CA and a server certificate, then mounts the CA's certificate over the system
 * bundle for this process.
 */
#include "tests/support/private_trust.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ondrel {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

}  // namespace

bool trustOnlyInThisProcess(const std::filesystem::path& caCertificate) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here must not reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // The bind mount hides the bundle without writing to it, so the file beneath keeps its
    // content.
    return ::mount(caCertificate.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) == 0;
}

void TrustedTestCa::SetUp() {
    ca_ = std::make_unique<TestCa>(dir_.path(), "ca");
    certificate_ = ca_->issue(dir_.path(), "server", "127.0.0.1");
    trusted_ = trustOnlyInThisProcess(ca_->files().certificate);
}

}  // namespace ondrel
