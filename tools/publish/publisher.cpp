#include "tools/publish/publisher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "net/manifest.h"
#include "net/protocol_rules.h"
#include "platform/unique_fd.h"
#include "storage/digest_cache.h"
#include "tools/publish/block_index_files.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/manifest_json.h"
#include "tools/publish/previous_paths.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".ondrel_publish_lock";
// The new link to the new generation, until it is renamed over `current`.
constexpr const char* kSwitchLinkName = ".ondrel_publish_switch";
// Left by a crashed run of the publisher before generations.
constexpr const char* kPreviousStagingName = ".ondrel_publish_staging";
constexpr size_t kChunk = 1 << 20;
constexpr mode_t kFileMode = 0644;  // readable by the web server's workers
constexpr mode_t kFolderMode = 0755;

std::string errnoText(int err) {
    return std::strerror(err);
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

// A new file holding `contents`; the close is checked, as it can report a
// write that did not reach the disk.
bool writeNewFile(const fs::path& path, std::string_view contents) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
    return file.valid() && ::fchmod(file.get(), kFileMode) == 0 && writeAll(file.get(), contents) && file.reset();
}

struct Staged {
    std::string sha256;
    std::string blockIndex;  // serialized; empty when the file gets none
    std::string error;
};

// Reading with progress: one buffer, and the bytes read so far of all there is to read.
struct ReadProgress {
    const std::function<void(uint64_t, uint64_t)>& report;
    std::vector<char> buffer = std::vector<char>(kChunk);
    uint64_t done = 0;
    uint64_t total = 0;
};

// Reads `source` once to its end, taking its digest and, for a large file,
// its block index from the same bytes; with a `target`, writes those bytes
// to it, a new file.
Staged digestOnce(const fs::path& source, const fs::path& target, uint64_t size, ReadProgress& progress) {
    Staged result;
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!in.valid()) {
        result.error = "cannot open: " + errnoText(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = "no longer a regular file";
        return result;
    }
    UniqueFd out;
    if (!target.empty()) {
        out = UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
        if (!out.valid() || ::fchmod(out.get(), kFileMode) != 0) {
            result.error = "cannot create " + quotedPath(target.string()) + ": " + errnoText(errno);
            return result;
        }
    }
    FileDigest digest(size);
    for (;;) {
        const ssize_t n = readFull(in.get(), progress.buffer.data(), progress.buffer.size());
        if (n < 0) {
            result.error = "read failed: " + errnoText(errno);
            return result;
        }
        if (n == 0) break;
        const auto count = static_cast<size_t>(n);
        digest.update(progress.buffer.data(), count);
        if (out.valid() && !writeAll(out.get(), std::string_view(progress.buffer.data(), count))) {
            result.error = "cannot write " + quotedPath(target.string()) + ": " + errnoText(errno);
            return result;
        }
        progress.done += count;
        if (progress.report) progress.report(progress.done, progress.total);
    }
    if (out.valid() && !out.reset()) {
        result.error = "cannot write " + quotedPath(target.string()) + ": " + errnoText(errno);
        return result;
    }
    if (!digest.finish(result.sha256, result.blockIndex)) result.error = "it changed while it was read; publish again";
    return result;
}

// Generations are named by decimal numbers counting up from 1.
std::optional<uint64_t> generationNumber(std::string_view name) {
    uint64_t number = 0;
    if (name.empty() || name.front() == '0') return std::nullopt;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

std::string generationLinkTarget(uint64_t number) {
    return std::string(kGenerationsFolder) + "/" + std::to_string(number);
}

// Link failures that only say this file system cannot link these files;
// the file is then copied like a changed one.
bool linkUnsupported(int err) {
    return err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP;
}

struct Plan {
    SourceFile file;
    uint64_t size = 0;
    int64_t mtime = 0;
    std::string sha256;        // known when linked from the served generation, else filled by copying
    bool indexPlaced = false;  // its block index is in the new generation
};

class Publication {
public:
    explicit Publication(const PublishOptions& options) : options_(options) {}
    ~Publication() {
        // An unfinished generation is never served; it goes with a failure.
        std::error_code ignored;
        if (!build_.empty() && !switched_) fs::remove_all(build_, ignored);
    }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    PublishResult run() {
        if (checkNames() && openOutput() && scanGame() && startGeneration() && linkUnchangedFiles() &&
            copyChangedFiles() && writeGenerationRecords() && switchCurrent()) {
            removeOldGenerations();
            result_.ok = true;
            result_.files = manifest_.files.size();
            result_.bytes = manifest_.totalSize;
            std::set<std::string> published;
            for (const Plan& p : plan_) published.insert(p.file.path);
            for (const auto& entry : served_.entries) result_.removedFiles += published.count(entry.first) ? 0 : 1;
            result_.previousLayoutLeft = hasPreviousRecord();
        }
        return std::move(result_);
    }

private:
    bool fail(std::string problem) {
        result_.problems.push_back(std::move(problem));
        return false;
    }
    fs::path generationsDir() const { return out_ / kGenerationsFolder; }
    fs::path generationDir(uint64_t number) const { return generationsDir() / std::to_string(number); }

    bool checkNames();
    bool openOutput();
    bool mayWriteInto();
    bool holdsOnly(const std::set<std::string>& names) const;
    bool hasPreviousRecord() const;
    bool lockOutput();
    bool scanGame();
    bool readServed();
    void loadServed(const fs::path& dir);
    bool startGeneration();
    bool linkUnchangedFiles();
    bool linkBlockIndex(Plan& p);
    bool copyChangedFiles();
    bool copyChangedFile(Plan& p, ReadProgress& progress);
    bool indexLinkedCopy(Plan& p, ReadProgress& progress);
    bool placeBlockIndex(Plan& p, const std::string& index);
    bool writeGenerationRecords();
    bool switchCurrent();
    void removeOldGenerations();

    const PublishOptions& options_;
    PublishResult result_;
    GameManifest manifest_;
    fs::path game_;
    fs::path out_;
    UniqueFd lock_;
    std::vector<Plan> plan_;
    std::optional<uint64_t> current_;  // the served generation, when there is one
    DigestCache served_;               // the record of what is served
    fs::path servedFiles_;             // its files/ tree; empty when nothing is served
    fs::path servedBlocks_;            // its blocks/ folder, the same
    uint64_t next_ = 0;
    fs::path build_;  // the generation being built
    bool switched_ = false;
};

bool Publication::checkNames() {
    manifest_.slug = options_.slug;
    manifest_.name = options_.name.empty() ? options_.slug : options_.name;
    manifest_.launch = options_.launch;
    if (!isValidSlug(manifest_.slug))
        return fail("the slug " + quotedPath(manifest_.slug) + " must be 1 to " + std::to_string(kMaxSlugBytes) +
                    " ASCII letters, digits, '-' or '_'");
    if (!isValidUtf8(manifest_.name)) return fail("the display name is not valid UTF-8");
    return true;
}

bool Publication::openOutput() {
    std::error_code ec;
    game_ = fs::canonical(options_.gameFolder, ec);
    if (ec || !fs::is_directory(game_))
        return fail("the game folder " + quotedPath(options_.gameFolder.string()) + " is not a readable folder");
    // Checked before the output folder is made, so a refusal leaves nothing
    // behind in the game folder.
    auto nested = [this](const fs::path& out) {
        const auto [g, o] = std::mismatch(game_.begin(), game_.end(), out.begin(), out.end());
        return g == game_.end() || o == out.end();
    };
    const char* const nestedText = "the output folder and the game folder must not lie inside one another";
    const fs::path wanted = fs::weakly_canonical(fs::absolute(options_.outDir, ec), ec);
    if (ec) return fail("cannot resolve the output folder " + quotedPath(options_.outDir.string()));
    if (nested(wanted)) return fail(nestedText);
    fs::create_directories(options_.outDir, ec);
    out_ = fs::canonical(options_.outDir, ec);
    if (ec || !fs::is_directory(out_))
        return fail("cannot create the output folder " + quotedPath(options_.outDir.string()));
    if (nested(out_)) return fail(nestedText);  // through a link made meanwhile
    if (!mayWriteInto()) return false;
    std::string error;
    // The generations folder marks the output folder as a publication from now on.
    return lockOutput() && (makeFolders(out_, kGenerationsFolder, error) || fail(error));
}

// Only an empty folder or an earlier publication may be written into: old
// generations are deleted, and nothing else must be. An earlier publication
// is one in generations, or one in the layout before them holding nothing
// but what that publisher wrote (empty but for a lock file left by an
// earlier attempt is fine too).
bool Publication::mayWriteInto() {
    std::error_code probe;
    const bool earlier =
        fs::exists(fs::symlink_status(out_ / kCurrentLink, probe)) || fs::exists(generationsDir(), probe);
    const bool previousLayout = hasPreviousRecord() && holdsOnly({kLockName, kManifestFileName, kServedFilesFolder,
                                                                  kPublishStateName, kPreviousStagingName});
    if (earlier || previousLayout || holdsOnly({kLockName})) return true;
    return fail("the output folder " + quotedPath(out_.string()) +
                " is not empty and holds no earlier publication; choose an empty or new folder");
}

// Whether every entry of the output folder has one of `names`.
bool Publication::holdsOnly(const std::set<std::string>& names) const {
    std::error_code listing;
    bool only = true;
    for (fs::directory_iterator it(out_, listing); !listing && it != fs::directory_iterator(); it.increment(listing))
        only = only && names.count(it->path().filename().string());
    return only && !listing;
}

// The record the publisher before generations kept at the top of the folder.
bool Publication::hasPreviousRecord() const {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(out_ / kPublishStateName, ec));
}

// One publication of a folder at a time; the lock goes with the process.
bool Publication::lockOutput() {
    lock_ = UniqueFd(::open((out_ / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
    if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0)
        return fail("another publication into " + quotedPath(out_.string()) + " is running");
    return true;
}

bool Publication::scanGame() {
    GameScan scan = scanGameFolder(game_);
    if (!scan.problems.empty()) {
        result_.problems = std::move(scan.problems);
        return false;
    }
    if (scan.files.empty()) return fail("the game folder holds no files");
    if (scan.files.size() > kMaxManifestFiles)
        return fail("the game has more than " + std::to_string(kMaxManifestFiles) +
                    " files, more than the launcher accepts");
    bool launchListed = false;
    for (const SourceFile& f : scan.files) launchListed = launchListed || f.path == manifest_.launch;
    if (!launchListed)
        return fail("the launch path " + quotedPath(manifest_.launch) + " is not a file of the game folder");
    for (SourceFile& f : scan.files) plan_.push_back(Plan{std::move(f), 0, 0, {}});
    return true;
}

// What is served: the generation `current` names, if the link exists;
// without it, the publication in the layout before generations, if the
// folder holds one (also when a first publication into it crashed).
bool Publication::readServed() {
    std::error_code ec;
    const fs::path link = out_ / kCurrentLink;
    if (!fs::exists(fs::symlink_status(link, ec))) {
        if (hasPreviousRecord()) loadServed(out_);
        return true;
    }
    const fs::path target = fs::read_symlink(link, ec);
    const fs::path parent = target.parent_path();
    current_ = generationNumber(target.filename().native());
    if (ec || parent != kGenerationsFolder || !current_ || !fs::is_directory(generationDir(*current_), ec))
        return fail(quotedPath(link.string()) + " is not a link to one of the folders in " +
                    quotedPath(generationsDir().string()));
    loadServed(generationDir(*current_));
    return true;
}

// The record and files/ tree in `dir`, which both layouts name alike.
void Publication::loadServed(const fs::path& dir) {
    servedFiles_ = dir / kServedFilesFolder;
    servedBlocks_ = dir / kBlockIndexFolder;
    served_.statePath = dir / kPublishStateName;
    served_.load();
}

// Picks the next generation's number and creates its folder. Generations
// above the served one were left by a publication that crashed; they go.
bool Publication::startGeneration() {
    if (!readServed()) return false;
    std::error_code ec;
    uint64_t highest = current_.value_or(0);
    std::vector<fs::path> unfinished;
    for (fs::directory_iterator it(generationsDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::optional<uint64_t> number = generationNumber(it->path().filename().native());
        if (!number) continue;
        highest = std::max(highest, *number);
        if (!current_ || *number > *current_) unfinished.push_back(it->path());
    }
    if (ec) return fail("cannot read " + quotedPath(generationsDir().string()) + ": " + ec.message());
    for (const fs::path& dir : unfinished) fs::remove_all(dir, ec);
    next_ = highest + 1;
    if (::mkdir(generationDir(next_).c_str(), kFolderMode) != 0)
        return fail("cannot create the folder " + quotedPath(generationDir(next_).string()) + ": " + errnoText(errno));
    build_ = generationDir(next_);
    ::chmod(build_.c_str(), kFolderMode);
    std::string error;
    return (makeFolders(build_, kServedFilesFolder, error) && makeFolders(build_, kBlockIndexFolder, error)) ||
           fail(error);
}

// Files unchanged since the served publication (same size and modification
// time as its record says, and its copy still there at that size) become
// hard links to that copy; they are not read again. Times are taken before
// reading, so a file changed while it is read is read again next time.
bool Publication::linkUnchangedFiles() {
    std::error_code ec;
    std::string error;
    for (Plan& p : plan_) {
        p.size = fs::file_size(p.file.source, ec);
        if (ec) return fail("cannot read " + quotedPath(p.file.path) + ": " + ec.message());
        p.mtime = mtimeTicks(p.file.source);
        const auto known = served_.entries.find(p.file.path);
        if (known == served_.entries.end() || p.mtime == 0 || known->second.mtime != p.mtime ||
            known->second.size != p.size || known->second.sha256.size() != 64)
            continue;
        const fs::path from = servedFiles_ / p.file.path;
        if (!fs::is_regular_file(fs::symlink_status(from, ec)) || fs::file_size(from, ec) != p.size || ec) continue;
        if (!makeFolders(build_ / kServedFilesFolder, fs::path(p.file.path).parent_path(), error)) return fail(error);
        if (::link(from.c_str(), (build_ / kServedFilesFolder / p.file.path).c_str()) == 0) {
            p.sha256 = known->second.sha256;
            if (!linkBlockIndex(p)) return false;
        } else if (!linkUnsupported(errno)) {
            return fail("cannot publish " + quotedPath(p.file.path) +
                        ": cannot link it into the new generation: " + errnoText(errno));
        }
    }
    return true;
}

// The served generation's block index of an unchanged file goes with it:
// linked (or copied where links are refused) when it is there and describes
// this very file. Without one, it is built later from the linked copy.
bool Publication::linkBlockIndex(Plan& p) {
    const fs::path from = servedBlocks_ / blockIndexName(p.sha256);
    std::string bytes;
    if (!getsBlockIndex(p.size) || !readBlockIndexOf(from, p.size, p.sha256, bytes)) return true;
    const fs::path to = build_ / kBlockIndexFolder / blockIndexName(p.sha256);
    // EEXIST: a file of the same content placed it already.
    if (::link(from.c_str(), to.c_str()) == 0 || errno == EEXIST ||
        (linkUnsupported(errno) && writeNewFile(to, bytes))) {
        p.indexPlaced = true;
        return true;
    }
    return fail("cannot publish the block index of " + quotedPath(p.file.path) + " (" + quotedPath(to.string()) +
                "): " + errnoText(errno));
}

// Every other file is read once, hashed and copied into the new generation;
// unchanged large files without an index are read for it.
bool Publication::copyChangedFiles() {
    ReadProgress progress{options_.progress};
    for (const Plan& p : plan_)
        progress.total += (p.sha256.empty() || (getsBlockIndex(p.size) && !p.indexPlaced)) ? p.size : 0;
    if (options_.progress && progress.total > 0) options_.progress(0, progress.total);
    for (Plan& p : plan_) {
        if (p.sha256.empty()) {
            if (!copyChangedFile(p, progress)) return false;
        } else if (getsBlockIndex(p.size) && !p.indexPlaced) {
            if (!indexLinkedCopy(p, progress)) return false;
        }
    }
    return true;
}

bool Publication::copyChangedFile(Plan& p, ReadProgress& progress) {
    std::string error;
    if (!makeFolders(build_ / kServedFilesFolder, fs::path(p.file.path).parent_path(), error)) return fail(error);
    const Staged copied = digestOnce(p.file.source, build_ / kServedFilesFolder / p.file.path, p.size, progress);
    if (!copied.error.empty()) return fail("cannot publish " + quotedPath(p.file.path) + ": " + copied.error);
    p.sha256 = copied.sha256;
    ++result_.hashedFiles;
    result_.hashedBytes += p.size;
    return placeBlockIndex(p, copied.blockIndex);
}

// The index is built from the linked copy, the very bytes served. A copy
// that no longer holds its recorded digest (changed in place) is not
// published again: the game's file is copied instead, as a changed one.
bool Publication::indexLinkedCopy(Plan& p, ReadProgress& progress) {
    const fs::path copy = build_ / kServedFilesFolder / p.file.path;
    const Staged read = digestOnce(copy, {}, p.size, progress);
    if (read.error.empty() && read.sha256 == p.sha256) {
        result_.indexReadBytes += p.size;
        return placeBlockIndex(p, read.blockIndex);
    }
    if (::unlink(copy.c_str()) != 0)
        return fail("cannot publish " + quotedPath(p.file.path) +
                    ": cannot replace its damaged copy: " + errnoText(errno));
    p.sha256.clear();
    progress.total += p.size;
    return copyChangedFile(p, progress);
}

// Writes the block index of a file just read, named by its digest.
bool Publication::placeBlockIndex(Plan& p, const std::string& index) {
    if (index.empty()) return true;
    ++result_.indexedFiles;
    const fs::path path = build_ / kBlockIndexFolder / blockIndexName(p.sha256);
    // EEXIST: a file of the same content placed it already.
    if (!writeNewFile(path, index) && errno != EEXIST)
        return fail("cannot publish the block index of " + quotedPath(p.file.path) + " (" + quotedPath(path.string()) +
                    "): " + errnoText(errno));
    p.indexPlaced = true;
    return true;
}

// The manifest and the record of the new generation, then everything of it
// flushed to disk before anything points at it.
bool Publication::writeGenerationRecords() {
    DigestCache record;
    record.statePath = build_ / kPublishStateName;
    for (const Plan& p : plan_) {
        manifest_.files.push_back({p.file.path, p.size, p.sha256, p.indexPlaced ? blockIndexName(p.sha256) : ""});
        manifest_.totalSize += p.size;
        record.entries[p.file.path] = DigestEntry{.size = p.size, .mtime = p.mtime, .sha256 = p.sha256};
    }
    choosePreviousPaths(manifest_.files, served_, servedBlocks_, build_ / kBlockIndexFolder);
    const std::string json = manifestJson(manifest_);
    if (json.size() > kMaxManifestBytes)
        return fail("the manifest would exceed " + std::to_string(kMaxManifestBytes >> 20) +
                    " MiB, more than the launcher reads");
    // The launcher's own check is the final word on what it accepts.
    GameManifest reread;
    const ManifestCheck check = checkManifest(json, reread);
    if (check.problem != ManifestProblem::None || reread.name != manifest_.name ||
        reread.files.size() != manifest_.files.size())
        return fail("the launcher would refuse this manifest" +
                    (check.path.empty() ? std::string() : ": " + check.path));
    const fs::path manifestPath = build_ / kManifestFileName;
    if (!writeNewFile(manifestPath, json))
        return fail("cannot write " + quotedPath(manifestPath.string()) + ": " + errnoText(errno));
    if (!record.save()) return fail("cannot write " + quotedPath(record.statePath.string()) + ": " + errnoText(errno));
    if (::syncfs(lock_.get()) != 0) return fail("cannot flush the new generation to disk: " + errnoText(errno));
    return true;
}

// The switch: a new link to the new generation replaces `current` in one
// rename, so nginx serves either all of the old generation or all of the new.
bool Publication::switchCurrent() {
    const fs::path temp = out_ / kSwitchLinkName;
    ::unlink(temp.c_str());  // left by a crash
    if (::symlink(generationLinkTarget(next_).c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), (out_ / kCurrentLink).c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail("cannot switch " + quotedPath((out_ / kCurrentLink).string()) +
                    " to the new generation: " + errnoText(err));
    }
    switched_ = true;
    // Published from here on; the flush only makes the switch survive a power loss.
    const UniqueFd folder(::open(out_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return true;
}

// Keeps the new generation and the one it replaced (downloads that began
// from it can finish); every other generation goes.
void Publication::removeOldGenerations() {
    std::error_code ec;
    std::vector<fs::path> old;
    for (fs::directory_iterator it(generationsDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::optional<uint64_t> number = generationNumber(it->path().filename().native());
        if (number && *number != next_ && number != current_) old.push_back(it->path());
    }
    for (const fs::path& dir : old) fs::remove_all(dir, ec);
}

}  // namespace

PublishResult publishGame(const PublishOptions& options) {
    return Publication(options).run();
}

}  // namespace ondrel
