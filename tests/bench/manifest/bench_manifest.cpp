// Times our parse + manifest check of a 100,000-entry manifest (~15 MB)
// against nlohmann::json parsing the same body, in one run, best of N rounds;
// beside it, what a signed release adds to start-up: the statement check
// (signature, fields, the comparison with the manifest's digest), and the
// manifest's digest itself, taken as the body arrives, against sha256sum of
// the same bytes. Then the peak memory of reading 16 MiB bodies (each in a
// child process), ours against nlohmann::json's.
// Usage: bench_manifest [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "net/json.h"
#include "net/manifest.h"
#include "net/release_statement.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// Realistic file names: a few folder levels, mixed name lengths, lowercase hex
// digests, sizes from bytes to gigabytes.
std::string makeBody(size_t files) {
    std::mt19937_64 random(42);
    const char* const folders[] = {"bin",
                                   "data/textures/environment",
                                   "data/audio/music",
                                   "data/levels",
                                   "lib/x86_64-linux-gnu",
                                   "shaders/vulkan/compiled",
                                   "localization/ru_RU"};
    const char* const extensions[] = {".pak", ".png", ".ogg", ".so", ".spv", ".json", ".bin"};
    const char hex[] = "0123456789abcdef";
    std::string body;
    body.reserve(files * 160 + 256);
    body += "{\n  \"ok\": true,\n  \"game\": {\"slug\": \"ondrel-quest\", \"name\": \"Ondrel Quest\"},\n";
    body += "  \"launch\": {\"linux\": \"bin/ondrel-quest\", \"windows\": \"bin/ondrel-quest.exe\"},\n";
    body += "  \"files\": [\n";
    for (size_t i = 0; i < files; ++i) {
        std::string path = folders[random() % 7];
        path += "/asset_" + std::to_string(i) + "_";
        const size_t nameLength = 4 + random() % 24;
        for (size_t k = 0; k < nameLength; ++k) path += static_cast<char>('a' + random() % 26);
        path += extensions[random() % 7];
        std::string digest(64, '0');
        for (char& c : digest) c = hex[random() % 16];
        const uint64_t size = random() % (uint64_t{1} << (10 + random() % 22));
        body +=
            "    {\"path\": \"" + path + "\", \"size\": " + std::to_string(size) + ", \"sha256\": \"" + digest + "\"}";
        body += i + 1 < files ? ",\n" : "\n";
    }
    body += "  ]\n}\n";
    return body;
}

// 16 MiB of one small value repeated inside an array or an object.
std::string makeFlood(const std::string& open, const std::string& item, const std::string& close) {
    const size_t target = size_t{16} << 20;
    std::string body;
    body.reserve(target);  // one block, as a body of known length arrives
    body = open + item;
    while (body.size() + item.size() + 1 + close.size() <= target) {
        body += ',';
        body += item;
    }
    body += close;
    return body;
}

// Peak resident memory in MB of a child process that builds a body with
// `make` and reads it with `read` (wait4 reports the child's peak).
template <typename Make, typename Read>
double peakMegabytes(Make make, Read read) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string body = make();
        read(body);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reportMemory() {
    struct Body {
        const char* name;
        std::string (*make)();
    };
    const Body bodies[] = {
        {"[0,0,0,...]", [] { return makeFlood("[", "0", "]"); }},
        {"{\"a\":0,...}", [] { return makeFlood("{", "\"a\":0", "}"); }},
        {"[[],[],...]", [] { return makeFlood("[", "[]", "]"); }},
        {"100,000 files", [] { return makeBody(100000); }},
    };
    std::printf("peak memory reading a body of up to 16 MiB (goal < 200 MB):\n");
    for (const Body& b : bodies) {
        const double ours = peakMegabytes(b.make, [](const std::string& body) {
            GameManifest manifest;
            checkManifest(body, manifest);
        });
        const double theirs = peakMegabytes(b.make, [](const std::string& body) {
            const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
            if (document.is_discarded()) ::_exit(1);
        });
        std::printf("  %-14s ours %7.1f MB, nlohmann::json %7.1f MB, ratio %.2f\n", b.name, ours, theirs,
                    ours / theirs);
    }
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string digestOf(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// sha256sum over `body` written to a file first: the best of `rounds`.
double sha256sumSeconds(const std::string& body, int rounds) {
    char path[] = "/tmp/ondrel-bench-manifest-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return -1.0;
    ::close(fd);
    const std::string command = std::string("sha256sum ") + path + " > /dev/null";
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) best = -1.0;
        if (best >= 0) best = std::min(best, seconds(start));
    }
    ::unlink(path);
    return best;
}

// What a signed release adds to start-up, next to the manifest's parse.
void reportStatementCheck(const std::string& body, double parseSeconds, int rounds) {
    SecretKey key;
    key.generate();
    const std::vector<PublicKey> trusted{key.publicKey()};
    const std::string sha256 = digestOf(body);
    const std::string statement = writeStatement({.slug = "ondrel-quest",
                                                  .release = 7,
                                                  .manifestSha256 = sha256,
                                                  .manifestSize = body.size(),
                                                  .signedAt = 1765000000,
                                                  .expiresAt = 1765000000 + 14 * 86400,
                                                  .objects = true},
                                                 key);
    double check = 1e9;
    double digest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        const auto read = readStatement(statement, trusted);
        if (!read || read->manifestSha256 != sha256 || read->manifestSize != body.size()) {
            std::fprintf(stderr, "the statement did not check out\n");
            std::exit(1);
        }
        check = std::min(check, seconds(start));
        start = std::chrono::steady_clock::now();
        if (digestOf(body) != sha256) std::exit(1);
        digest = std::min(digest, seconds(start));
    }
    const double reference = sha256sumSeconds(body, rounds);
    std::printf(
        "statement check:      %8.3f ms (signature, fields, digest compared; goal <= 5 ms), %.4f of the parse\n",
        check * 1000, check / parseSeconds);
    std::printf("manifest digest:      %8.1f ms (%s, taken as the body arrives), sha256sum %.1f ms, ratio %.2f\n",
                digest * 1000, sha256Implementation(), reference * 1000, digest / reference);
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string body = makeBody(100000);
    std::printf("body: %zu bytes, 100000 files, best of %d rounds\n", body.size(), rounds);

    double ours = 1e9;
    double theirs = 1e9;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        GameManifest manifest;
        const ManifestCheck check = checkManifest(body, manifest);
        if (check.problem != ManifestProblem::None || manifest.files.size() != 100000) {
            std::fprintf(stderr, "our check failed: problem %d %s\n", static_cast<int>(check.problem),
                         check.path.c_str());
            return 1;
        }
        ours = std::min(ours, seconds(start));

        start = std::chrono::steady_clock::now();
        const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
        if (document.is_discarded() || document["files"].size() != 100000) {
            std::fprintf(stderr, "nlohmann::json failed to parse the body\n");
            return 1;
        }
        theirs = std::min(theirs, seconds(start));
    }
    std::printf("ours (parse + check): %8.1f ms\n", ours * 1000);
    std::printf("nlohmann::json parse: %8.1f ms\n", theirs * 1000);
    std::printf("ratio ours / nlohmann: %.2f (goal <= 0.50)\n", ours / theirs);
    reportStatementCheck(body, ours, rounds);
    reportMemory();
    return 0;
}
