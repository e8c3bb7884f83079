// libFuzzer entry: any byte string through the release statement reader. A
// fuzzer cannot forge a signature, so an input that does not start like a
// statement is taken as a body and signed with the harness's own key first:
// both the envelope and the fields behind the signature get fuzzed. The
// sanitizers report what goes wrong; the checks below catch a statement that
// reads with a field out of its range, or that does not survive its own
// writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/protocol_rules.h"
#include "net/release_keys.h"
#include "net/release_statement.h"

using namespace ondrel;

namespace {

const SecretKey& harnessKey() {
    static SecretKey* key = [] {
        auto* made = new SecretKey;
        made->generate();
        return made;
    }();
    return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const SecretKey& key = harnessKey();
    std::string text = input;
    if (input.rfind("ondrel-release", 0) != 0) {
        text = "ondrel-release 1\nkey " + publicKeyText(key.publicKey()) + "\nsignature " +
               signatureText(key.sign(std::string(kStatementDomain) + input)) + "\n" + input;
    }
    const auto statement = readStatement(text, {key.publicKey()});
    if (!statement) return 0;
    if (text.size() > kMaxStatementBytes || !isValidSlug(statement->slug) || !isSha256Hex(statement->manifestSha256))
        std::abort();
    if (statement->release < 1 || statement->release > kMaxReleaseNumber || statement->manifestSize < 1 ||
        statement->manifestSize > kMaxManifestBytes || statement->signedAt < 1 ||
        statement->expiresAt <= statement->signedAt || statement->expiresAt > kMaxStatementTime)
        std::abort();
    // What reads is what the writer writes: the same fields, byte for byte the same body.
    const std::string again = writeStatement(*statement, key);
    if (again.substr(again.find("slug ")) != text.substr(text.find("slug "))) std::abort();
    return 0;
}
