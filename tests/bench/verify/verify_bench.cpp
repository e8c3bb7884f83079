// Verification speed against plain tools, run side by side on the same files:
//   cached: verifyInstallation (not forced) over 100,000 small files with a complete
//           digest cache vs `find DIR -type f -printf '%s %T@\n'`  (goal <= 1.5x)
//   forced: verifyInstallation (forced) over a page-cached 2 GiB game
//           vs `sha256sum` over the same files                    (goal <= 1.0x)
// Usage: verify_bench WORKDIR [cached|forced|all] [runs]
// The game folders are made once under WORKDIR and reused by later runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/update/verification.h"
#include "platform/unique_fd.h"
#include "storage/sha256.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Files go 1000 to a folder, so this count gives d000 to d099. main looks for d099 to tell whether
// the set exists, so the two must change together.
constexpr size_t kSmallFiles = 100000;
// The last pack is pack31.bin, the name main looks for; a new count needs a new name there.
constexpr size_t kLargeFiles = 32;
// Must stay a multiple of the 1 MiB chunk in largeGame, which writes whole chunks only; otherwise
// the files would be longer than the size in the manifest.
constexpr size_t kLargeFileSize = 64u << 20;  // 32 x 64 MiB = 2 GiB

// A xorshift step. The state must not be zero, because zero only ever yields zero. The same seed
// repeats the same sequence, which is how the manifests are rebuilt without reading the files.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Writes whole groups of eight bytes and leaves a shorter tail as it was. In a 70-byte buffer
// bytes 0 to 63 are replaced and the last six stay; they still come out the same in each run,
// since the sizes before them repeat too.
void fill(std::string& buffer, uint64_t& seed) {
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        const uint64_t value = nextRandom(seed);
        std::memcpy(buffer.data() + i, &value, 8);
    }
}

bool writeFileAt(const fs::path& path, const std::string& data) {
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return file.valid() && writeAll(file.get(), data);
}

// The manifest of a generated game; writes the files when `create` is set,
// otherwise only regenerates the same contents to know their digests.
GameManifest smallGame(const fs::path& folder, bool create) {
    GameManifest manifest;
    manifest.slug = "small";
    manifest.name = "small";
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    std::string data;
    for (size_t i = 0; i < kSmallFiles; ++i) {
        char name[32];
        // File 12345 becomes d012/f012345.dat.
        std::snprintf(name, sizeof name, "d%03zu/f%06zu.dat", i / 1000, i);
        // Sizes run from 64 to 511 bytes. The draw comes from the same sequence as the contents,
        // so it must happen with or without `create`, or all later digests would differ from the
        // files on disk.
        data.resize(64 + nextRandom(seed) % 448);
        fill(data, seed);
        Sha256 hash;
        hash.update(data.data(), data.size());
        manifest.files.push_back({name, data.size(), hash.finishHex()});
        manifest.totalSize += data.size();
        if (create) {
            // The first file of each thousand makes the folder that the next 999 rely on.
            if (i % 1000 == 0) fs::create_directories((folder / name).parent_path());
            if (!writeFileAt(folder / name, data)) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                std::exit(1);
            }
        }
    }
    return manifest;
}

// Generates and hashes the same bytes in both modes. Without `create` the descriptor is -1, so the
// writes are skipped. The folder must exist beforehand; main makes it.
GameManifest largeGame(const fs::path& folder, bool create) {
    GameManifest manifest;
    manifest.slug = "large";
    manifest.name = "large";
    uint64_t seed = 0x2545f4914f6cdd1dull;
    std::string chunk(1u << 20, '\0');
    for (size_t i = 0; i < kLargeFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pack%02zu.bin", i);
        Sha256 hash;
        const UniqueFd file(create ? ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                   : -1);
        // Takes 64 rounds of 1 MiB per pack, holding one chunk in memory. The seed runs on from
        // pack to pack, so pack 5 can be reproduced only after packs 0 to 4.
        for (size_t done = 0; done < kLargeFileSize; done += chunk.size()) {
            fill(chunk, seed);
            hash.update(chunk.data(), chunk.size());
            if (file.valid() && !writeAll(file.get(), std::string_view(chunk.data(), chunk.size()))) {
                std::fprintf(stderr, "cannot write %s\n", name);
                std::exit(1);
            }
        }
        manifest.files.push_back({name, kLargeFileSize, hash.finishHex()});
        manifest.totalSize += kLargeFileSize;
    }
    return manifest;
}

// Wall time, and processor time (user + system) of this process or of the
// children it waited for: on a busy machine the processor time is the steadier figure.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The figures are totals since the process began, so callers subtract two readings. RUSAGE_SELF
// takes in all threads; RUSAGE_CHILDREN counts a child only once it has ended and been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// With RUSAGE_CHILDREN, `work` must wait for its child before returning, as run() does through
// system(); otherwise the child's time would be missing from the difference.
Timing timingOf(int who, const std::function<void()>& work) {
    const double cpuStart = cpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuSeconds(who) - cpuStart};
}

// Blocks until the shell command ends, which makes it fit for timing. A failed command ends the
// benchmark, as its time would mean nothing.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Makes one shell word of a path. A single quote inside closes the word, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. An even count gives
// the upper middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Verification as the controller runs it, on this thread.
VerificationResult verify(ProgressSink& progress, const fs::path& folder, const GameManifest& manifest, bool force) {
    static const std::atomic<bool> never{false};
    return verifyInstallation({folder, manifest, force}, progress, StopToken(never), LauncherHooks{});
}

// Runs the reference and the verification `runs` times each, interleaved.
void compare(const fs::path& folder, const GameManifest& manifest, bool force, const std::string& reference,
             const char* referenceName, double goal, int runs) {
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    ProgressSink progress;
    VerificationResult last;
    for (int r = 0; r < runs; ++r) {
        // The reference runs in a child process and the verification in this one, hence the two
        // different usage counters.
        const Timing theirs = timingOf(RUSAGE_CHILDREN, [&] { run(reference); });
        const Timing ours = timingOf(RUSAGE_SELF, [&] { last = verify(progress, folder, manifest, force); });
        theirsWall.push_back(theirs.wall);
        theirsCpu.push_back(theirs.cpu);
        oursWall.push_back(ours.wall);
        oursCpu.push_back(ours.cpu);
    }
    std::printf("  %-12s wall median %7.3f s (min %.3f)  cpu median %7.3f s\n", referenceName, median(theirsWall),
                *std::min_element(theirsWall.begin(), theirsWall.end()), median(theirsCpu));
    std::printf("  %-12s wall median %7.3f s (min %.3f)  cpu median %7.3f s  state %s, hashed %llu bytes\n",
                "verification", median(oursWall), *std::min_element(oursWall.begin(), oursWall.end()), median(oursCpu),
                last.failing.empty() ? "Ready" : "NeedsDownload",
                static_cast<unsigned long long>(progress.read().bytesHashed));
    const double wallRatio = median(oursWall) / median(theirsWall);
    const double cpuRatio = median(oursCpu) / median(theirsCpu);
    // Only wall time decides the verdict, and it is compared unrounded: 1.504 against a goal of
    // 1.5 prints as 1.50x but is not met.
    std::printf("  ratio wall %.2fx, cpu %.2fx (goal <= %.1fx): %s\n", wallRatio, cpuRatio, goal,
                wallRatio <= goal ? "met" : "NOT met");
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [cached|forced|all] [runs]\n", argv[0]);
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const std::string which = argc > 2 ? argv[2] : "all";
    // atoi gives 0 for text that is no number; raising it to 1 keeps median() from getting an
    // empty list.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::printf("sha256: %s\n", sha256Implementation());

    if (which == "cached" || which == "all") {
        const fs::path folder = work / "small";
        // d099 is the last folder to be made, so a creation broken off before it starts over on
        // the next run.
        const bool create = !fs::exists(folder / "d099");
        std::printf("cached verification, %zu files in %s%s\n", kSmallFiles, folder.c_str(),
                    create ? " (creating)" : "");
        const GameManifest manifest = smallGame(folder, create);
        ProgressSink progress;
        verify(progress, folder, manifest, true);  // a complete digest cache
        // Brings the state file into the page cache. cat also fails if the file is missing, which
        // ends the benchmark instead of going on without it.
        run("cat " + quoted(folder / ".ondrel_state") + " > /dev/null");
        compare(folder, manifest, false, "find " + quoted(folder) + " -type f -printf '%s %T@\\n' > /dev/null", "find",
                1.5, runs);
    }
    if (which == "forced" || which == "all") {
        const fs::path folder = work / "large";
        const bool create = !fs::exists(folder / "pack31.bin");
        fs::create_directories(folder);
        std::printf("forced verification, %zu x %zu MiB in %s%s\n", kLargeFiles, kLargeFileSize >> 20, folder.c_str(),
                    create ? " (creating)" : "");
        const GameManifest manifest = largeGame(folder, create);
        // The pattern stays outside the quotes so that the shell expands it, after the change of
        // folder.
        const std::string sums = "cd " + quoted(folder) + " && sha256sum pack*.bin > /dev/null";
        run(sums);  // into the page cache
        // Each run reads 2 GiB on both sides, so the default of 5 is cut to 3 here.
        compare(folder, manifest, true, sums, "sha256sum", 1.0, std::min(runs, 3));
    }
    return 0;
}
