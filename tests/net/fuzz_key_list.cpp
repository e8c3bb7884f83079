// libFuzzer entry: any byte string through the key list reader. A fuzzer
// cannot forge a signature, so an input that does not start like a key list
// is taken as a body and signed with one of the harness's three roots
// first (one signature an input keeps the run near 10 million inputs within
// the hour; the count of distinct signers has its own table of tests): both
// the envelope and the fields behind the signatures get fuzzed.
// The sanitizers report what goes wrong; the checks below catch a list that
// reads with a field out of its range, with too few distinct signers, or
// that does not survive its own writer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/key_list.h"
#include "net/release_statement.h"

using namespace ondrel;

namespace {

struct Harness {
    SecretKey roots[3];
    RootSet trusted;
    Harness() {
        for (SecretKey& root : roots) {
            root.generate();
            trusted.roots.push_back(root.publicKey());
        }
        trusted.threshold = 1;
    }
};

const Harness& harness() {
    static const Harness* made = new Harness;
    return *made;
}

bool hasDuplicates(const std::vector<PublicKey>& keys) {
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j]) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Harness& h = harness();
    std::string text = input;
    if (input.rfind("ondrel-keys", 0) != 0) {
        text = "ondrel-keys 1\n";
        text += "signature " + publicKeyText(h.roots[2].publicKey()) + " " +
                signatureText(h.roots[2].sign(std::string(kKeyListDomain) + input)) + "\n";
        text += input;
    }
    const auto list = readKeyList(text, h.trusted);
    if (!list) return 0;
    if (text.size() > kMaxKeyListBytes || list->version < 1 || list->version > kMaxReleaseNumber ||
        list->expiresAt < 1 || list->expiresAt > kMaxStatementTime)
        std::abort();
    if (list->releaseKeys.empty() || list->releaseKeys.size() > kMaxReleaseKeys || hasDuplicates(list->releaseKeys) ||
        list->roots.size() > kMaxRoots || hasDuplicates(list->roots) ||
        (list->roots.empty() ? list->threshold != 0 : list->threshold < 1 || list->threshold > list->roots.size()))
        std::abort();
    // A list naming roots got past their threshold too, and only the
    // harness's keys can sign: at least that many named roots are its own.
    size_t own = 0;
    for (const PublicKey& root : list->roots)
        own += std::find(h.trusted.roots.begin(), h.trusted.roots.end(), root) != h.trusted.roots.end() ? 1 : 0;
    if (own < list->threshold) std::abort();
    // What reads is what the writer writes: the same body, byte for byte.
    const std::string again = writeKeyList(*list, {});
    if (again.substr(again.find("version ")) != text.substr(text.find("\nversion ") + 1)) std::abort();
    return 0;
}
