/*
 * Drives the publisher for the tests, either in process through publishGame or as a child program,
 * and reads back what it left on disk. The checks start from the served manifest: it is parsed
 * first, then each entry is compared with the served bytes and the game's own file. A folder of
 * the older layout can also be written by hand, as a starting point for a publication.
 */
#include "tests/tools/publish_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "storage/digest_cache.h"
#include "storage/sha256.h"
#include "tools/publish/manifest_json.h"

namespace ondrel {

namespace fs = std::filesystem;

std::string digestOf(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

PublishResult PublishFixture::publish(const std::string& launch, std::function<void(uint64_t, uint64_t)> progress) {
    PublishOptions options;
    options.gameFolder = game;
    options.outDir = out;
    options.slug = "test-game";
    options.name = "Тестовая игра";
    options.launch = launch;
    options.progress = std::move(progress);
    return publishGame(options);
}

GameManifest PublishFixture::served() {
    GameManifest manifest;
    const ManifestCheck check = checkManifest(readFile(current / kManifestFileName), manifest);
    // A failed check is recorded but does not stop the test, so the manifest is returned either
    // way.
    EXPECT_EQ(check.problem, ManifestProblem::None) << check.path;
    return manifest;
}

void PublishFixture::expectServedMatchesGame() {
    for (const FileEntry& f : served().files) {
        const std::string bytes = readFile(current / kServedFilesFolder / f.path);
        EXPECT_EQ(bytes, readFile(game / f.path)) << f.path;
        EXPECT_EQ(f.size, bytes.size()) << f.path;
        EXPECT_EQ(f.sha256, digestOf(bytes)) << f.path;
    }
}

std::vector<std::string> generations(const fs::path& out) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(out / kGenerationsFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so the names are sorted, as text: "10" comes before "9".
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinedProblems(const PublishResult& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
}

ino_t inodeOf(const fs::path& path) {
    // Follows symbolic links; 0 means that stat failed.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void writePreviousLayout(const fs::path& game, const fs::path& out, const std::set<std::string>& paths) {
    GameManifest manifest;
    manifest.slug = "test-game";
    manifest.name = "Тестовая игра";
    manifest.launch = "start.sh";
    std::string record;
    for (const std::string& path : paths) {
        const std::string bytes = readFile(game / path);
        writeFile(out / "files" / path, bytes);
        fs::permissions(out / "files" / path, fs::perms(0644));
        manifest.files.push_back({path, bytes.size(), digestOf(bytes)});
        manifest.totalSize += bytes.size();
        // One line per file: digest, size, modification time and path, parted by tabs. The time is
        // that of the game's file, not of the copy just written, so the record matches an
        // unchanged game.
        record += digestOf(bytes) + "\t" + std::to_string(bytes.size()) + "\t" +
                  std::to_string(mtimeTicks(game / path)) + "\t" + path + "\n";
    }
    writeFile(out / "manifest.json", manifestJson(manifest));
    writeFile(out / ".ondrel_publish_state", record);
    writeFile(out / ".ondrel_publish_lock", "");
}

int runPublisher(const std::string& arguments, std::string& output) {
    // The shell splits `arguments`, so callers quote paths with blanks; stderr joins the captured
    // output.
    FILE* pipe = ::popen((std::string(ONDREL_PUBLISH_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    output.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Without a normal exit there is no exit code, hence -1, as when popen fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ondrel
