// What the key list check adds to start-up, beside the statement check it
// comes before, in one run, best of N rounds: the list read and its
// signatures counted (two of three roots signing, a root rotation's four
// signatures as the worst served list), plus the record of accepted lists
// read from disk; against the statement's own check. Goal: the key list adds
// no more than 1 ms.
// Usage: bench_key_list [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/key_list.h"
#include "net/release_statement.h"
#include "storage/accepted_key_list.h"

namespace ondrel {

namespace {

using Clock = std::chrono::steady_clock;

// The best time of `rounds` runs of `work`, in microseconds.
template <typename Work>
double bestMicros(int rounds, Work work) {
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!work()) {
            std::fprintf(stderr, "bench_key_list: a check failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    SecretKey roots[6], release[2];
    for (SecretKey& key : roots) key.generate();
    for (SecretKey& key : release) key.generate();
    const RootSet trusted{.roots = {roots[0].publicKey(), roots[1].publicKey(), roots[2].publicKey()}, .threshold = 2};
    KeyList list{
        .version = 7, .expiresAt = 1900000000, .releaseKeys = {release[0].publicKey(), release[1].publicKey()}};
    const std::string plain = writeKeyList(list, {&roots[0], &roots[2]});
    list.roots = {roots[3].publicKey(), roots[4].publicKey(), roots[5].publicKey()};
    list.threshold = 2;
    const std::string rotation = writeKeyList(list, {&roots[0], &roots[1], &roots[3], &roots[4]});

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ondrel-bench-keys-" + std::to_string(::getpid()));
    const std::filesystem::path record = folder / kAcceptedKeyListName;
    AcceptedKeyList accepted{.base = std::string(64, 'a'), .version = 7, .expiresAt = 1900000000, .threshold = 2};
    for (const PublicKey& key : trusted.roots) accepted.roots.push_back(publicKeyText(key));
    for (const SecretKey& key : release) accepted.releaseKeys.push_back(publicKeyText(key.publicKey()));
    if (!saveAcceptedKeyList(record, accepted)) return 1;

    const ReleaseStatement statement{.slug = "ondrel-quest",
                                     .release = 42,
                                     .manifestSha256 = std::string(64, 'c'),
                                     .manifestSize = 18234,
                                     .signedAt = 1734400000,
                                     .expiresAt = 1735609600,
                                     .objects = true};
    const std::string statementText = writeStatement(statement, release[0]);
    const std::vector<PublicKey> statementKeys{release[1].publicKey(), release[0].publicKey()};

    const double statementUs =
        bestMicros(rounds, [&] { return readStatement(statementText, statementKeys).has_value(); });
    const double plainUs = bestMicros(
        rounds, [&] { return readAcceptedKeyList(record).has_value() && readKeyList(plain, trusted).has_value(); });
    const double rotationUs = bestMicros(
        rounds, [&] { return readAcceptedKeyList(record).has_value() && readKeyList(rotation, trusted).has_value(); });
    std::filesystem::remove_all(folder);

    std::printf("statement check (reference):              %8.1f µs\n", statementUs);
    std::printf("key list check, 2 of 3 roots + record:     %8.1f µs  (%.2f× the statement's)\n", plainUs,
                plainUs / statementUs);
    std::printf("key list check, root rotation + record:    %8.1f µs  (%.2f× the statement's)\n", rotationUs,
                rotationUs / statementUs);
    const bool met = std::max(plainUs, rotationUs) <= 1000.0;
    std::printf("goal: the key list adds at most 1000 µs: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
