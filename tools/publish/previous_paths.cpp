#include "tools/publish/previous_paths.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "storage/block_index.h"
#include "tools/publish/block_index_files.h"

namespace ondrel {

namespace {

// A block's weak and strong sums in one number.
uint64_t blockKey(const BlockSums& block) {
    return (uint64_t{block.weak} << 24) | (uint64_t{block.strong[0]} << 16) | (uint64_t{block.strong[1]} << 8) |
           block.strong[2];
}

// The index in `folder` of the file of `size` bytes whose digest is `sha256`; false when there is none usable.
bool readIndex(const std::filesystem::path& folder, uint64_t size, const std::string& sha256, BlockIndex& out) {
    std::string bytes;
    return readBlockIndexOf(folder / blockIndexName(sha256), size, sha256, bytes) && parseBlockIndex(bytes, out);
}

std::string_view fileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The served files no longer published, and which of them hold each block.
class RemovedFiles {
public:
    RemovedFiles(const std::vector<FileEntry>& files, const DigestCache& served,
                 const std::filesystem::path& servedBlocks) {
        std::unordered_set<std::string_view> published;
        for (const FileEntry& f : files) published.insert(f.path);
        for (const auto& [path, entry] : served.entries) {
            if (entry.size == 0 || published.count(path) != 0) continue;
            paths_.push_back(path);
            BlockIndex index;
            if (!getsBlockIndex(entry.size) || !readIndex(servedBlocks, entry.size, entry.sha256, index)) continue;
            std::unordered_set<uint64_t> keys;
            for (const BlockSums& block : index.blocks) keys.insert(blockKey(block));
            for (const uint64_t key : keys) holders_[key].push_back(static_cast<uint32_t>(paths_.size() - 1));
        }
    }

    bool empty() const { return paths_.empty(); }

    // The removed file that is most likely the older version of a file at
    // `path` with `index`; empty for none.
    std::string bestFor(std::string_view path, const BlockIndex& index) const {
        std::vector<uint64_t> shared(paths_.size(), 0);
        for (const BlockSums& block : index.blocks) {
            const auto found = holders_.find(blockKey(block));
            if (found == holders_.end()) continue;
            for (const uint32_t holder : found->second) ++shared[holder];
        }
        // The most shared blocks wins; among equals the same file name, then
        // the first path in byte order. Without a shared block, only a name
        // that no other removed file has.
        size_t best = paths_.size();
        uint64_t bestRank = 0;
        size_t sameName = paths_.size();
        size_t sameNames = 0;
        for (size_t i = 0; i < paths_.size(); ++i) {
            const bool named = fileName(paths_[i]) == fileName(path);
            if (named) {
                sameName = i;
                ++sameNames;
            }
            const uint64_t rank = 2 * shared[i] + (named ? 1 : 0);
            if (shared[i] > 0 && rank > bestRank) {
                best = i;
                bestRank = rank;
            }
        }
        if (best == paths_.size() && sameNames == 1) best = sameName;
        return best == paths_.size() ? std::string() : paths_[best];
    }

private:
    std::vector<std::string> paths_;                               // in byte order
    std::unordered_map<uint64_t, std::vector<uint32_t>> holders_;  // block key -> files holding it
};

}  // namespace

void choosePreviousPaths(std::vector<FileEntry>& files, const DigestCache& served,
                         const std::filesystem::path& servedBlocks, const std::filesystem::path& newBlocks) {
    const RemovedFiles removed(files, served, servedBlocks);
    if (removed.empty()) return;
    for (FileEntry& f : files) {
        BlockIndex index;
        if (f.blocks.empty() || served.entries.count(f.path) != 0 || !readIndex(newBlocks, f.size, f.sha256, index)) {
            continue;
        }
        f.previous = removed.bestFor(f.path, index);
    }
}

}  // namespace ondrel
