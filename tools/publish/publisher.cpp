#include "tools/publish/publisher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <utility>

#include "net/manifest.h"
#include "storage/digest_cache.h"
#include "storage/file_io.h"
#include "storage/sha256.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/manifest_json.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingFolder = ".ondrel_publish_staging";
constexpr const char* kLockName = ".ondrel_publish_lock";
constexpr size_t kMaxFiles = 100000;                 // the most files the launcher accepts
constexpr size_t kMaxManifestBytes = 16777216;       // the largest manifest the launcher reads
constexpr size_t kChunk = 1 << 20;
constexpr mode_t kFileMode = 0644;                   // readable by the web server's workers
constexpr mode_t kFolderMode = 0755;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a failed close of a
    // written file can mean lost data).
    bool reset() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string errnoText(int err) { return std::strerror(err); }

bool isValidSlug(const std::string& slug) {
    if (slug.empty() || slug.size() > 64) return false;
    for (char c : slug) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Creates every missing folder of `rel` (relative, may be empty) under `base`.
bool makeFolders(const fs::path& base, const fs::path& rel, std::string& error) {
    fs::path current = base;
    for (const fs::path& part : rel) {
        current /= part;
        if (::mkdir(current.c_str(), kFolderMode) == 0) {
            ::chmod(current.c_str(), kFolderMode);  // whatever the umask said
        } else if (errno != EEXIST) {
            error = "cannot create the folder " + quotedPath(current.string()) + ": " + errnoText(errno);
            return false;
        }
    }
    return true;
}

struct Staged {
    std::string sha256;
    uint64_t size = 0;
    std::string error;
};

// Reads `source` once, hashing it and writing the same bytes to `target`.
Staged hashAndCopy(const fs::path& source, const fs::path& target, uint64_t& done, uint64_t total,
                   const std::function<void(uint64_t, uint64_t)>& progress, std::vector<char>& buffer) {
    Staged result;
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (in.get() < 0) {
        result.error = "cannot open: " + errnoText(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = "no longer a regular file";
        return result;
    }
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
    if (out.get() < 0 || ::fchmod(out.get(), kFileMode) != 0) {
        result.error = "cannot create " + quotedPath(target.string()) + ": " + errnoText(errno);
        return result;
    }
    Sha256 hash;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = "read failed: " + errnoText(errno);
            return result;
        }
        if (n == 0) break;
        const auto count = static_cast<size_t>(n);
        hash.update(buffer.data(), count);
        if (!writeAll(out.get(), buffer.data(), count)) {
            result.error = "cannot write " + quotedPath(target.string()) + ": " + errnoText(errno);
            return result;
        }
        result.size += count;
        done += count;
        if (progress) progress(done, total);
    }
    if (!out.reset()) {
        result.error = "cannot write " + quotedPath(target.string()) + ": " + errnoText(errno);
        return result;
    }
    result.sha256 = hash.finishHex();
    return result;
}

// Makes room for a file at `rel` under `root`: a stale file where a folder of
// the path must go, or a stale folder where the file must go, is removed.
// Neither can belong to the new publication, whose paths are all files.
void clearWay(const fs::path& root, const std::string& rel) {
    std::error_code ec;
    fs::path current = root;
    const fs::path relPath(rel);
    for (auto it = relPath.begin(); it != relPath.end(); ++it) {
        current /= *it;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (ec || !fs::exists(status)) return;
        const bool last = std::next(it) == relPath.end();
        if (last && fs::is_directory(status)) {
            fs::remove_all(current, ec);
        } else if (!last && !fs::is_directory(status)) {
            fs::remove(current, ec);
            return;
        }
    }
}

// Removes everything under `dir` that is not one of `keep` and every folder
// left empty. Returns whether `dir` is empty afterwards.
bool prune(const fs::path& dir, const std::string& prefix, const std::set<std::string>& keep, size_t& removed) {
    std::error_code ec;
    std::vector<std::pair<fs::path, std::string>> entries;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        entries.emplace_back(it->path(), prefix.empty() ? name : prefix + "/" + name);
    }
    if (ec) return false;
    bool empty = true;
    for (const auto& [path, rel] : entries) {
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec) {
            empty = false;
        } else if (fs::is_directory(status)) {
            if (!prune(path, rel, keep, removed) || !fs::remove(path, ec)) empty = false;
        } else if (keep.count(rel)) {
            empty = false;
        } else if (fs::remove(path, ec)) {
            ++removed;
        } else {
            empty = false;
        }
    }
    return empty;
}

struct Plan {
    SourceFile file;
    uint64_t size = 0;
    int64_t mtime = 0;
    std::string sha256;   // known when unchanged, else filled by staging
    fs::path staged;      // empty when unchanged
};

}  // namespace

PublishResult publishGame(const PublishOptions& options) {
    PublishResult result;
    auto fail = [&result](std::string problem) {
        result.problems.push_back(std::move(problem));
        return result;
    };

    GameManifest manifest;
    manifest.slug = options.slug;
    manifest.name = options.name.empty() ? options.slug : options.name;
    manifest.launch = options.launch;
    if (!isValidSlug(manifest.slug))
        return fail("the slug " + quotedPath(manifest.slug) + " must be 1 to 64 ASCII letters, digits, '-' or '_'");
    if (!isValidUtf8(manifest.name)) return fail("the display name is not valid UTF-8");

    std::error_code ec;
    const fs::path game = fs::canonical(options.gameFolder, ec);
    if (ec || !fs::is_directory(game))
        return fail("the game folder " + quotedPath(options.gameFolder.string()) + " is not a readable folder");
    // Checked before the output folder is made, so a refusal leaves nothing
    // behind in the game folder.
    auto nested = [&game](const fs::path& out) {
        const auto [g, o] = std::mismatch(game.begin(), game.end(), out.begin(), out.end());
        return g == game.end() || o == out.end();
    };
    const char* const nestedText = "the output folder and the game folder must not lie inside one another";
    const fs::path wanted = fs::weakly_canonical(fs::absolute(options.outDir, ec), ec);
    if (ec) return fail("cannot resolve the output folder " + quotedPath(options.outDir.string()));
    if (nested(wanted)) return fail(nestedText);
    fs::create_directories(options.outDir, ec);
    const fs::path out = fs::canonical(options.outDir, ec);
    if (ec || !fs::is_directory(out))
        return fail("cannot create the output folder " + quotedPath(options.outDir.string()));
    if (nested(out)) return fail(nestedText);  // through a link made meanwhile

    // Only an empty folder or an earlier publication may be written into:
    // stale files of the served tree are deleted, and nothing else must be.
    const fs::path statePath = out / kPublishStateName;
    const bool earlier = fs::exists(statePath, ec);
    if (!earlier) {
        bool empty = true;  // but for a lock file left by an earlier attempt
        for (fs::directory_iterator it(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            empty = empty && it->path().filename() == kLockName;
        if (ec || !empty)
            return fail("the output folder " + quotedPath(out.string()) +
                        " is not empty and holds no earlier publication; choose an empty or new folder");
    }

    // One publication of a folder at a time; the lock goes with the process.
    // (A lock file, not the folder: the folder is locked briefly by each
    // crash-safe file replacement inside it.)
    UniqueFd lock(::open((out / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return fail("another publication into " + quotedPath(out.string()) + " is running");
    if (!earlier) {
        DigestCache marker;  // marks the folder as a publication from now on
        marker.statePath = statePath;
        if (!marker.save()) return fail("cannot write " + quotedPath(statePath.string()));
    }

    GameScan scan = scanGameFolder(game);
    if (!scan.problems.empty()) {
        result.problems = std::move(scan.problems);
        return result;
    }
    if (scan.files.empty()) return fail("the game folder holds no files");
    if (scan.files.size() > kMaxFiles) return fail("the game has more than 100000 files, more than the launcher accepts");
    bool launchListed = false;
    for (const SourceFile& f : scan.files) launchListed = launchListed || f.path == manifest.launch;
    if (!launchListed)
        return fail("the launch path " + quotedPath(manifest.launch) + " is not a file of the game folder");

    DigestCache state;
    state.statePath = statePath;
    state.load();

    // What must be read again: files new since the last publication, changed
    // in size or time, or missing from the served tree. Times are taken before
    // reading, so a file changed while it is read is read again next time.
    const fs::path filesRoot = out / kServedFilesFolder;
    std::vector<Plan> plan;
    uint64_t toRead = 0;
    for (SourceFile& f : scan.files) {
        Plan p;
        p.size = fs::file_size(f.source, ec);
        if (ec) return fail("cannot read " + quotedPath(f.path) + ": " + ec.message());
        p.mtime = mtimeTicks(f.source);
        const auto known = state.entries.find(f.path);
        const fs::path served = filesRoot / f.path;
        const bool unchanged = known != state.entries.end() && p.mtime != 0 && known->second.mtime == p.mtime &&
                               known->second.size == p.size && known->second.sha256.size() == 64 &&
                               fs::is_regular_file(fs::symlink_status(served, ec)) &&
                               fs::file_size(served, ec) == p.size && !ec;
        if (unchanged) {
            p.sha256 = known->second.sha256;
        } else {
            toRead += p.size;
        }
        p.file = std::move(f);
        plan.push_back(std::move(p));
    }

    const fs::path staging = out / kStagingFolder;
    fs::remove_all(staging, ec);  // what a crashed run left
    std::string error;
    if (!makeFolders(out, kStagingFolder, error)) return fail(error);
    struct StagingCleanup {
        fs::path dir;
        ~StagingCleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{staging};

    std::vector<char> buffer(kChunk);
    uint64_t done = 0;
    if (options.progress && toRead > 0) options.progress(0, toRead);
    for (size_t i = 0; i < plan.size(); ++i) {
        Plan& p = plan[i];
        if (!p.sha256.empty()) continue;
        p.staged = staging / std::to_string(i);
        const Staged staged = hashAndCopy(p.file.source, p.staged, done, toRead, options.progress, buffer);
        if (!staged.error.empty()) return fail("cannot publish " + quotedPath(p.file.path) + ": " + staged.error);
        if (staged.size != p.size)
            return fail("cannot publish " + quotedPath(p.file.path) + ": it changed while it was read; publish again");
        p.sha256 = staged.sha256;
        ++result.hashedFiles;
        result.hashedBytes += staged.size;
    }

    for (const Plan& p : plan) {
        manifest.files.push_back({p.file.path, p.size, p.sha256});
        manifest.totalSize += p.size;
    }
    const std::string json = manifestJson(manifest);
    if (json.size() > kMaxManifestBytes) return fail("the manifest would exceed 16 MiB, more than the launcher reads");
    // The launcher's own check is the final word on what it accepts.
    GameManifest reread;
    const ManifestCheck check = checkManifest(json, reread);
    if (check.problem != ManifestProblem::None || reread.name != manifest.name ||
        reread.files.size() != manifest.files.size())
        return fail("the launcher would refuse this manifest" + (check.path.empty() ? std::string() : ": " + check.path));

    // Staged bytes reach the disk before anything points at them.
    ::syncfs(lock.get());
    for (const Plan& p : plan) {
        if (p.staged.empty()) continue;
        clearWay(filesRoot, p.file.path);
        if (!makeFolders(out, fs::path(kServedFilesFolder) / fs::path(p.file.path).parent_path(), error))
            return fail(error);
        if (::rename(p.staged.c_str(), (filesRoot / p.file.path).c_str()) != 0)
            return fail("cannot move " + quotedPath(p.file.path) + " into the served tree: " + errnoText(errno));
    }
    if (!makeFolders(out, kServedFilesFolder, error)) return fail(error);
    if (!replaceFileContents(out / kManifestFileName, json, kFileMode))
        return fail("cannot write " + quotedPath((out / kManifestFileName).string()) + ": " + errnoText(errno));

    std::set<std::string> keep;
    state.entries.clear();
    for (const Plan& p : plan) {
        keep.insert(p.file.path);
        state.entries[p.file.path] = DigestEntry{p.size, p.mtime, p.sha256};
    }
    prune(filesRoot, "", keep, result.removedFiles);
    if (!state.save()) return fail("cannot write " + quotedPath(statePath.string()));

    result.ok = true;
    result.files = manifest.files.size();
    result.bytes = manifest.totalSize;
    return result;
}
