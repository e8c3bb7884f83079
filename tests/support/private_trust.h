#pragma once
// Makes this process, and every thread and program it starts afterwards,
// trust one test CA only: a private mount namespace in which the system's
// trust bundle (the file libcurl always reads) is the CA's certificate. The
// machine's own file and mounts stay as they are.
//
// Thread-safety: call before any thread starts; threads made later share the
// namespace, threads made before do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace ondrel {

// False, with nothing changed, when not root or where the system refuses a
// private mount namespace.
bool trustOnlyInThisProcess(const std::filesystem::path& caCertificate);

// A test CA and a certificate it signed for 127.0.0.1, the CA trusted by
// this process alone. A test program registers it once,
//   ::testing::AddGlobalTestEnvironment(new TrustedTestCa);
// so that it is set up before any test starts a thread.
class TrustedTestCa : public ::testing::Environment {
public:
    void SetUp() override;
    // The certificate for a server on 127.0.0.1.
    static const PemFiles& certificate() { return certificate_; }
    // Whether the process trusts the CA (false where no private mount
    // namespace could be made).
    static bool trusted() { return trusted_; }

private:
    TempDir dir_;
    std::unique_ptr<TestCa> ca_;
    static inline PemFiles certificate_;
    static inline bool trusted_ = false;
};

}  // namespace ondrel
