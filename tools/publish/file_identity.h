#pragma once
// What a publication notes of each file beyond its record (size, time and
// digest): the game file's change time and inode, and its served copy's
// modification time, change time and inode. A write in place can keep a
// file's size and put its time back (cp -p, tar, a reproducible build, dd
// conv=notrunc into a served copy), never its change time or inode; so a
// file is taken as unchanged, and its served copy linked again, only when
// all of them still match. The served copies' facts are taken after the
// switch and the pruning, whose links and unlinks move the change time.
//
// Thread-safety: plain values and functions; a publication runs on one thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace ondrel {

// One stat's facts; `regular` false when the path is no regular file.
struct FileStat {
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;  // mtimeTicks
    int64_t ctime = 0;  // the same count for the change time
    uint64_t inode = 0;
    uint64_t device = 0;

    bool operator==(const FileStat&) const = default;
};

// The facts of `path`, following links when `follow` (a game file that is
// a link is published as the file it names).
FileStat statFile(const std::filesystem::path& path, bool follow);

struct FileIdentity {
    FileStat source;  // the game file when it was published
    FileStat copy;    // its served copy after the switch

    bool operator==(const FileIdentity&) const = default;
};

using FileIdentities = std::map<std::string, FileIdentity>;  // by manifest path

// The identities noted in generation folder `dir`; empty when it has none
// (a publication by an earlier publisher) or the file cannot be read.
FileIdentities loadIdentities(const std::filesystem::path& dir);
// Writes them for generation folder `dir` (crash-safe). False when it failed.
bool saveIdentities(const std::filesystem::path& dir, const FileIdentities& identities);

}  // namespace ondrel
