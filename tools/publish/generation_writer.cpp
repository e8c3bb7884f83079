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
#include "tools/publish/previous_paths.h"
#include "tools/publish/publish_files.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

struct Staged {
    std::string sha256;
    std::string blockIndex;  // serialized; empty when the file gets none
    std::string error;
};

// Reading with progress: one buffer, and the bytes read so far of all there is to read.
struct ReadProgress {
    const ReadProgressReport& report;
    std::vector<char> buffer = std::vector<char>(kReadPiece);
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

// What the stages of one generation share: where it goes, what it is made
// of, the generation as written so far and its files as placed, the
// problems that stopped it.
struct Draft {
    const OutputFolder& out;
    const ScanResult& scan;
    std::vector<std::string>& problems;
    WrittenGeneration gen{};
    std::vector<Placed> placed{};

    bool fail(std::string problem) {
        problems.push_back(std::move(problem));
        return false;
    }
    fs::path filesDir() const { return gen.dir / kServedFilesFolder; }
    fs::path blocksDir() const { return gen.dir / kBlockIndexFolder; }
    // Puts `file` into the object store under `sha256`; an object added
    // goes again with a generation that is never served.
    bool addObject(const fs::path& file, const std::string& sha256);
};

bool Draft::addObject(const fs::path& file, const std::string& sha256) {
    bool created = false;
    std::string error;
    if (!placeObject(out.objectsDir(), file, sha256, created, error)) return fail(error);
    if (created) gen.addedObjects.push_back(out.objectsDir() / sha256);
    return true;
}

// The files' stage: unchanged files linked to the served copies with their
// block indexes, every other file read once, hashed and copied with its
// block index built in the same read.
class FilePlacer {
public:
    FilePlacer(Draft& draft, const ReadProgressReport& progress) : d_(draft), progress_(progress) {}

    bool linkUnchangedFiles();
    bool copyChangedFiles();

private:
    bool linkBlockIndex(Placed& p);
    bool copyChangedFile(Placed& p, ReadProgress& progress);
    bool indexLinkedCopy(Placed& p, ReadProgress& progress);
    bool placeBlockIndex(Placed& p, const std::string& index);

    Draft& d_;
    const ReadProgressReport& progress_;
};

// The generation's folder first and its manifest and record last, around the
// files' stage.
class Writer {
public:
    Writer(const OutputFolder& out, const ScanResult& scan, const ReadProgressReport& progress,
           std::vector<std::string>& problems)
        : d_{out, scan, problems}, files_(d_, progress) {}

    std::optional<WrittenGeneration> run() {
        if (!start() || !files_.linkUnchangedFiles() || !files_.copyChangedFiles() || !writeManifestAndRecord())
            return std::nullopt;
        return std::move(d_.gen);
    }

private:
    bool start();
    bool writeManifestAndRecord();

    Draft d_;
    FilePlacer files_;
};

// Picks the next generation's number and creates its folder. Generations
// above the served one were left by a publication that crashed; they go.
bool Writer::start() {
    std::map<uint64_t, fs::path> existing;
    if (!listGenerations(d_.out, existing))
        return d_.fail("cannot read " + quotedPath(d_.out.generationsDir().string()));
    const std::optional<uint64_t> served = d_.out.served.number;
    std::error_code ec;
    for (const auto& [number, dir] : existing) {
        if (!served || number > *served) fs::remove_all(dir, ec);
    }
    d_.gen.number = std::max(existing.empty() ? 0 : existing.rbegin()->first, served.value_or(0)) + 1;
    const fs::path dir = d_.out.generationDir(d_.gen.number);
    if (::mkdir(dir.c_str(), kPublishedFolderMode) != 0)
        return d_.fail("cannot create the folder " + quotedPath(dir.string()) + ": " + errnoText(errno));
    d_.gen.dir = dir;
    ::chmod(dir.c_str(), kPublishedFolderMode);
    std::string error;
    if (!makeFolders(dir, kServedFilesFolder, error) || !makeFolders(dir, kBlockIndexFolder, error) ||
        !makeFolders(d_.out.path, kObjectsFolder, error))
        return d_.fail(error);
    for (const PlannedFile& p : d_.scan.files) d_.placed.push_back(Placed{.plan = p});
    return true;
}

// Files unchanged since the served publication become hard links to its
// copy; they are not read again.
bool FilePlacer::linkUnchangedFiles() {
    std::string error;
    for (Placed& p : d_.placed) {
        if (p.plan.servedSha256.empty()) continue;
        const std::string& path = p.plan.file.path;
        if (!makeFolders(d_.filesDir(), fs::path(path).parent_path(), error)) return d_.fail(error);
        const fs::path from = d_.out.served.dir / kServedFilesFolder / path;
        if (::link(from.c_str(), (d_.filesDir() / path).c_str()) == 0) {
            p.sha256 = p.plan.servedSha256;
            if (!linkBlockIndex(p)) return false;
        } else if (!linkUnsupported(errno)) {
            return d_.fail("cannot publish " + quotedPath(path) +
                           ": cannot link it into the new generation: " + errnoText(errno));
        }
    }
    return true;
}

// The served generation's block index of an unchanged file goes with it:
// linked (or copied where links are refused) when it is there and describes
// this very file. Without one, it is built later from the linked copy.
bool FilePlacer::linkBlockIndex(Placed& p) {
    const fs::path from = d_.out.served.dir / kBlockIndexFolder / blockIndexName(p.sha256);
    std::string bytes;
    if (!getsBlockIndex(p.plan.size) || !readBlockIndexOf(from, p.plan.size, p.sha256, bytes)) return true;
    const fs::path to = d_.blocksDir() / blockIndexName(p.sha256);
    // EEXIST: a file of the same content placed it already.
    if (::link(from.c_str(), to.c_str()) == 0 || errno == EEXIST ||
        (linkUnsupported(errno) && writeNewFile(to, bytes))) {
        p.indexSha256 = digestOf(bytes);
        return d_.addObject(d_.filesDir() / p.plan.file.path, p.sha256) && d_.addObject(to, p.indexSha256);
    }
    return d_.fail("cannot publish the block index of " + quotedPath(p.plan.file.path) + " (" +
                   quotedPath(to.string()) + "): " + errnoText(errno));
}

// Every other file is read once, hashed and copied into the new generation;
// unchanged large files without an index are read for it.
bool FilePlacer::copyChangedFiles() {
    ReadProgress progress{progress_};
    for (const Placed& p : d_.placed)
        progress.total +=
            (p.sha256.empty() || (getsBlockIndex(p.plan.size) && p.indexSha256.empty())) ? p.plan.size : 0;
    if (progress_ && progress.total > 0) progress_(0, progress.total);
    for (Placed& p : d_.placed) {
        if (p.sha256.empty()) {
            if (!copyChangedFile(p, progress)) return false;
        } else if (getsBlockIndex(p.plan.size) && p.indexSha256.empty()) {
            if (!indexLinkedCopy(p, progress)) return false;
        } else if (p.indexSha256.empty() && !d_.addObject(d_.filesDir() / p.plan.file.path, p.sha256)) {
            return false;
        }
    }
    return true;
}

bool FilePlacer::copyChangedFile(Placed& p, ReadProgress& progress) {
    std::string error;
    const std::string& path = p.plan.file.path;
    if (!makeFolders(d_.filesDir(), fs::path(path).parent_path(), error)) return d_.fail(error);
    const Staged copied = digestOnce(p.plan.file.source, d_.filesDir() / path, p.plan.size, progress);
    if (!copied.error.empty()) return d_.fail("cannot publish " + quotedPath(path) + ": " + copied.error);
    p.sha256 = copied.sha256;
    ++d_.gen.hashedFiles;
    d_.gen.hashedBytes += p.plan.size;
    return placeBlockIndex(p, copied.blockIndex);
}

// The index is built from the linked copy, the very bytes served. A copy
// that no longer holds its recorded digest (changed in place) is not
// published again: the game's file is copied instead, as a changed one.
bool FilePlacer::indexLinkedCopy(Placed& p, ReadProgress& progress) {
    const fs::path copy = d_.filesDir() / p.plan.file.path;
    const Staged read = digestOnce(copy, {}, p.plan.size, progress);
    if (read.error.empty() && read.sha256 == p.sha256) {
        d_.gen.indexReadBytes += p.plan.size;
        return placeBlockIndex(p, read.blockIndex);
    }
    if (::unlink(copy.c_str()) != 0)
        return d_.fail("cannot publish " + quotedPath(p.plan.file.path) +
                       ": cannot replace its damaged copy: " + errnoText(errno));
    p.sha256.clear();
    progress.total += p.plan.size;
    return copyChangedFile(p, progress);
}

// Writes the block index of a file just read, named by its digest, and puts
// the file and its index into the object store.
bool FilePlacer::placeBlockIndex(Placed& p, const std::string& index) {
    if (!d_.addObject(d_.filesDir() / p.plan.file.path, p.sha256)) return false;
    if (index.empty()) return true;
    ++d_.gen.indexedFiles;
    const fs::path path = d_.blocksDir() / blockIndexName(p.sha256);
    // EEXIST: a file of the same content placed it already.
    if (!writeNewFile(path, index) && errno != EEXIST)
        return d_.fail("cannot publish the block index of " + quotedPath(p.plan.file.path) + " (" +
                       quotedPath(path.string()) + "): " + errnoText(errno));
    p.indexSha256 = digestOf(index);
    return d_.addObject(path, p.indexSha256);
}

// The manifest and the record of the new generation, then everything of it
// flushed to disk before anything points at it.
bool Writer::writeManifestAndRecord() {
    DigestCache record;
    record.statePath = d_.gen.dir / kPublishStateName;
    d_.gen.manifest = d_.scan.header;
    for (const Placed& p : d_.placed) {
        const PlannedFile& f = p.plan;
        d_.gen.manifest.files.push_back(
            FileEntry{.path = f.file.path,
                      .size = f.size,
                      .sha256 = p.sha256,
                      .blocks = p.indexSha256.empty() ? std::string() : blockIndexName(p.sha256),
                      .blocksSha256 = p.indexSha256});
        d_.gen.manifest.totalSize += f.size;
        record.entries[f.file.path] = DigestEntry{.size = f.size, .mtime = f.mtime, .sha256 = p.sha256};
    }
    choosePreviousPaths(d_.gen.manifest.files, d_.out.served.record, d_.out.served.dir / kBlockIndexFolder,
                        d_.blocksDir());
    const std::string json = manifestJson(d_.gen.manifest);
    if (json.size() > kMaxManifestBytes)
        return d_.fail("the manifest would exceed " + std::to_string(kMaxManifestBytes >> 20) +
                       " MiB, more than the launcher reads");
    // The launcher's own check is the final word on what it accepts.
    GameManifest reread;
    const ManifestCheck check = checkManifest(json, reread);
    if (check.problem != ManifestProblem::None || reread.name != d_.gen.manifest.name ||
        reread.files.size() != d_.gen.manifest.files.size())
        return d_.fail("the launcher would refuse this manifest" +
                       (check.path.empty() ? std::string() : ": " + check.path));
    const fs::path manifestPath = d_.gen.dir / kManifestFileName;
    if (!writeNewFile(manifestPath, json))
        return d_.fail("cannot write " + quotedPath(manifestPath.string()) + ": " + errnoText(errno));
    d_.gen.manifestSha256 = digestOf(json);
    d_.gen.manifestBytes = json.size();
    if (!d_.addObject(manifestPath, d_.gen.manifestSha256)) return false;
    if (!record.save())
        return d_.fail("cannot write " + quotedPath(record.statePath.string()) + ": " + errnoText(errno));
    if (::syncfs(d_.out.lock.get()) != 0)
        return d_.fail("cannot flush the new generation to disk: " + errnoText(errno));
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
