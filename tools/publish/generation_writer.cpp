#include "tools/publish/generation_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>
#include <utility>

#include "net/protocol_rules.h"
#include "platform/unique_fd.h"
#include "storage/sha256.h"
#include "tools/publish/block_index_files.h"
#include "tools/publish/manifest_json.h"
#include "tools/publish/object_store.h"
#include "tools/publish/publish_files.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 1 << 20;

struct Staged {
    std::string sha256;
    std::string blockIndex;  // serialized; empty when the file gets none
    std::string error;
};

// Reading with progress: one buffer, and the bytes read so far of all there is to read.
struct ReadProgress {
    const ReadProgressReport& report;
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
        out = UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPublishedFileMode));
        if (!out.valid() || ::fchmod(out.get(), kPublishedFileMode) != 0) {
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

std::string digestOf(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// One file of the new generation as it is placed.
struct Placed {
    const PlannedFile& plan;
    std::string sha256{};       // the served digest when linked, else filled by copying
    std::string indexSha256{};  // its block index's digest once the index is in the generation
};

class Writer {
public:
    Writer(const OutputFolder& out, const ScanResult& scan, const ReadProgressReport& progress,
           std::vector<std::string>& problems)
        : out_(out), scan_(scan), progress_(progress), problems_(problems) {}

    std::optional<WrittenGeneration> run() {
        if (!start() || !linkUnchangedFiles() || !copyChangedFiles() || !writeManifestAndRecord()) return std::nullopt;
        return std::move(gen_);
    }

private:
    bool fail(std::string problem) {
        problems_.push_back(std::move(problem));
        return false;
    }
    fs::path filesDir() const { return gen_.dir / kServedFilesFolder; }
    fs::path blocksDir() const { return gen_.dir / kBlockIndexFolder; }

    bool start();
    bool linkUnchangedFiles();
    bool linkBlockIndex(Placed& p);
    bool copyChangedFiles();
    bool copyChangedFile(Placed& p, ReadProgress& progress);
    bool indexLinkedCopy(Placed& p, ReadProgress& progress);
    bool placeBlockIndex(Placed& p, const std::string& index);
    bool addObject(const fs::path& file, const std::string& sha256);
    bool writeManifestAndRecord();

    const OutputFolder& out_;
    const ScanResult& scan_;
    const ReadProgressReport& progress_;
    std::vector<std::string>& problems_;
    WrittenGeneration gen_;
    std::vector<Placed> placed_;
};

// Picks the next generation's number and creates its folder. Generations
// above the served one were left by a publication that crashed; they go.
bool Writer::start() {
    std::map<uint64_t, fs::path> existing;
    if (!listGenerations(out_, existing)) return fail("cannot read " + quotedPath(out_.generationsDir().string()));
    const std::optional<uint64_t> served = out_.served.number;
    std::error_code ec;
    for (const auto& [number, dir] : existing) {
        if (!served || number > *served) fs::remove_all(dir, ec);
    }
    gen_.number = std::max(existing.empty() ? 0 : existing.rbegin()->first, served.value_or(0)) + 1;
    const fs::path dir = out_.generationDir(gen_.number);
    if (::mkdir(dir.c_str(), kPublishedFolderMode) != 0)
        return fail("cannot create the folder " + quotedPath(dir.string()) + ": " + errnoText(errno));
    gen_.dir = dir;
    ::chmod(dir.c_str(), kPublishedFolderMode);
    std::string error;
    if (!makeFolders(dir, kServedFilesFolder, error) || !makeFolders(dir, kBlockIndexFolder, error) ||
        !makeFolders(out_.path, kObjectsFolder, error))
        return fail(error);
    for (const PlannedFile& p : scan_.files) placed_.push_back(Placed{.plan = p});
    return true;
}

// Files unchanged since the served publication become hard links to its
// copy; they are not read again.
bool Writer::linkUnchangedFiles() {
    std::string error;
    for (Placed& p : placed_) {
        if (p.plan.servedSha256.empty()) continue;
        const std::string& path = p.plan.file.path;
        if (!makeFolders(filesDir(), fs::path(path).parent_path(), error)) return fail(error);
        const fs::path from = out_.served.dir / kServedFilesFolder / path;
        if (::link(from.c_str(), (filesDir() / path).c_str()) == 0) {
            p.sha256 = p.plan.servedSha256;
            if (!linkBlockIndex(p)) return false;
        } else if (!linkUnsupported(errno)) {
            return fail("cannot publish " + quotedPath(path) +
                        ": cannot link it into the new generation: " + errnoText(errno));
        }
    }
    return true;
}

// The served generation's block index of an unchanged file goes with it:
// linked (or copied where links are refused) when it is there and describes
// this very file. Without one, it is built later from the linked copy.
bool Writer::linkBlockIndex(Placed& p) {
    const fs::path from = out_.served.dir / kBlockIndexFolder / p.sha256;
    std::string bytes;
    if (!getsBlockIndex(p.plan.size) || !readBlockIndexOf(from, p.plan.size, p.sha256, bytes)) return true;
    const fs::path to = blocksDir() / p.sha256;
    // EEXIST: a file of the same content placed it already.
    if (::link(from.c_str(), to.c_str()) == 0 || errno == EEXIST ||
        (linkUnsupported(errno) && writeNewFile(to, bytes))) {
        p.indexSha256 = digestOf(bytes);
        return addObject(filesDir() / p.plan.file.path, p.sha256) && addObject(to, p.indexSha256);
    }
    return fail("cannot publish the block index of " + quotedPath(p.plan.file.path) + " (" + quotedPath(to.string()) +
                "): " + errnoText(errno));
}

// Every other file is read once, hashed and copied into the new generation;
// unchanged large files without an index are read for it.
bool Writer::copyChangedFiles() {
    ReadProgress progress{progress_};
    for (const Placed& p : placed_)
        progress.total +=
            (p.sha256.empty() || (getsBlockIndex(p.plan.size) && p.indexSha256.empty())) ? p.plan.size : 0;
    if (progress_ && progress.total > 0) progress_(0, progress.total);
    for (Placed& p : placed_) {
        if (p.sha256.empty()) {
            if (!copyChangedFile(p, progress)) return false;
        } else if (getsBlockIndex(p.plan.size) && p.indexSha256.empty()) {
            if (!indexLinkedCopy(p, progress)) return false;
        } else if (p.indexSha256.empty() && !addObject(filesDir() / p.plan.file.path, p.sha256)) {
            return false;
        }
    }
    return true;
}

bool Writer::copyChangedFile(Placed& p, ReadProgress& progress) {
    std::string error;
    const std::string& path = p.plan.file.path;
    if (!makeFolders(filesDir(), fs::path(path).parent_path(), error)) return fail(error);
    const Staged copied = digestOnce(p.plan.file.source, filesDir() / path, p.plan.size, progress);
    if (!copied.error.empty()) return fail("cannot publish " + quotedPath(path) + ": " + copied.error);
    p.sha256 = copied.sha256;
    ++gen_.hashedFiles;
    gen_.hashedBytes += p.plan.size;
    return placeBlockIndex(p, copied.blockIndex);
}

// The index is built from the linked copy, the very bytes served. A copy
// that no longer holds its recorded digest (changed in place) is not
// published again: the game's file is copied instead, as a changed one.
bool Writer::indexLinkedCopy(Placed& p, ReadProgress& progress) {
    const fs::path copy = filesDir() / p.plan.file.path;
    const Staged read = digestOnce(copy, {}, p.plan.size, progress);
    if (read.error.empty() && read.sha256 == p.sha256) {
        gen_.indexReadBytes += p.plan.size;
        return placeBlockIndex(p, read.blockIndex);
    }
    if (::unlink(copy.c_str()) != 0)
        return fail("cannot publish " + quotedPath(p.plan.file.path) +
                    ": cannot replace its damaged copy: " + errnoText(errno));
    p.sha256.clear();
    progress.total += p.plan.size;
    return copyChangedFile(p, progress);
}

// Writes the block index of a file just read, named by its digest, and puts
// the file and its index into the object store.
bool Writer::placeBlockIndex(Placed& p, const std::string& index) {
    if (!addObject(filesDir() / p.plan.file.path, p.sha256)) return false;
    if (index.empty()) return true;
    ++gen_.indexedFiles;
    const fs::path path = blocksDir() / p.sha256;
    // EEXIST: a file of the same content placed it already.
    if (!writeNewFile(path, index) && errno != EEXIST)
        return fail("cannot publish the block index of " + quotedPath(p.plan.file.path) + " (" +
                    quotedPath(path.string()) + "): " + errnoText(errno));
    p.indexSha256 = digestOf(index);
    return addObject(path, p.indexSha256);
}

bool Writer::addObject(const fs::path& file, const std::string& sha256) {
    bool created = false;
    std::string error;
    if (!placeObject(out_.objectsDir(), file, sha256, created, error)) return fail(error);
    if (created) gen_.addedObjects.push_back(out_.objectsDir() / sha256);
    return true;
}

// The manifest and the record of the new generation, then everything of it
// flushed to disk before anything points at it.
bool Writer::writeManifestAndRecord() {
    DigestCache record;
    record.statePath = gen_.dir / kPublishStateName;
    gen_.manifest = scan_.header;
    for (const Placed& p : placed_) {
        const PlannedFile& f = p.plan;
        gen_.manifest.files.push_back(FileEntry{.path = f.file.path,
                                                .size = f.size,
                                                .sha256 = p.sha256,
                                                .blocks = p.indexSha256.empty() ? std::string() : p.sha256,
                                                .blocksSha256 = p.indexSha256});
        gen_.manifest.totalSize += f.size;
        record.entries[f.file.path] = DigestEntry{.size = f.size, .mtime = f.mtime, .sha256 = p.sha256};
    }
    const std::string json = manifestJson(gen_.manifest);
    if (json.size() > kMaxManifestBytes)
        return fail("the manifest would exceed " + std::to_string(kMaxManifestBytes >> 20) +
                    " MiB, more than the launcher reads");
    // The launcher's own check is the final word on what it accepts.
    GameManifest reread;
    const ManifestCheck check = checkManifest(json, reread);
    if (check.problem != ManifestProblem::None || reread.name != gen_.manifest.name ||
        reread.files.size() != gen_.manifest.files.size())
        return fail("the launcher would refuse this manifest" +
                    (check.path.empty() ? std::string() : ": " + check.path));
    const fs::path manifestPath = gen_.dir / kManifestFileName;
    if (!writeNewFile(manifestPath, json))
        return fail("cannot write " + quotedPath(manifestPath.string()) + ": " + errnoText(errno));
    gen_.manifestSha256 = digestOf(json);
    gen_.manifestBytes = json.size();
    if (!addObject(manifestPath, gen_.manifestSha256)) return false;
    if (!record.save()) return fail("cannot write " + quotedPath(record.statePath.string()) + ": " + errnoText(errno));
    if (::syncfs(out_.lock.get()) != 0) return fail("cannot flush the new generation to disk: " + errnoText(errno));
    return true;
}

}  // namespace

WrittenGeneration::~WrittenGeneration() {
    if (switched || dir.empty()) return;
    // An unfinished or refused generation is never served; it goes with the
    // objects it added, which nothing served holds.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    for (const fs::path& object : addedObjects) fs::remove(object, ignored);
}

WrittenGeneration::WrittenGeneration(WrittenGeneration&& other) noexcept
    : number(other.number), dir(std::exchange(other.dir, {})), manifest(std::move(other.manifest)),
      manifestSha256(std::move(other.manifestSha256)), manifestBytes(other.manifestBytes),
      hashedFiles(other.hashedFiles), hashedBytes(other.hashedBytes), indexedFiles(other.indexedFiles),
      indexReadBytes(other.indexReadBytes), addedObjects(std::exchange(other.addedObjects, {})),
      switched(other.switched) {}

std::optional<WrittenGeneration> writeGeneration(const OutputFolder& out, const ScanResult& scan,
                                                 const ReadProgressReport& progress,
                                                 std::vector<std::string>& problems) {
    return Writer(out, scan, progress, problems).run();
}

}  // namespace ondrel
