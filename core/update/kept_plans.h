#pragma once
// Delta plans kept from one check of the game folder to the next, so that a
// paused check, a continued download or the next start of the launcher does
// not search an older copy again that was searched already. Keeping is
// cheaper than searching: a plan is a few segments, a search reads the whole
// older copy. A plan is taken again only for the same wanted file (path and
// digest) and the same source (path, size and modification time, as the
// digest cache trusts them); any doubt left is settled by the SHA-256 check
// of the assembled file, which falls back to the whole file.
//
// The file (in the launcher's data folder) is the launcher's own, read like
// any outside bytes: every plan is checked before it is taken.
//
// Thread-safety: a value type; loading and saving run on the caller's thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/transfer/transfer_plan.h"
#include "net/manifest.h"
#include "storage/regular_file.h"

namespace ondrel {

struct KeptPlans {
    // Plans by manifest path, each with what it was made for.
    struct Kept {
        std::string sha256;  // of the wanted file
        std::string source;  // the older copy's manifest path (the file's own path included)
        FileFacts sourceFacts;
        DeltaPlan plan{};
    };
    std::map<std::string, Kept> plans;

    // The plan kept for `entry` when it was made for this very file from
    // the source at `source` as it stands now (`facts`), and fits both.
    const DeltaPlan* find(const FileEntry& entry, const std::string& source, const FileFacts& facts) const;
};

// The text of `plans` for the game folder `folder`.
std::string serializeKeptPlans(const KeptPlans& plans, const std::filesystem::path& folder);
// Reads plans kept for `folder`: false (and `out` empty) when the text is
// not of this layout, for another folder, or malformed anywhere (a plan
// whose segments do not cover its file exactly, or copy from past its
// source's end, counts as malformed).
bool parseKeptPlans(std::string_view text, const std::filesystem::path& folder, KeptPlans& out);

// From and to a file: loading a missing or unreadable file gives no plans;
// saving is crash-safe (replaceFileContents), false when it failed, and
// leaves a file that holds these very plans untouched.
KeptPlans loadKeptPlans(const std::filesystem::path& file, const std::filesystem::path& folder);
bool saveKeptPlans(const std::filesystem::path& file, const std::filesystem::path& folder, const KeptPlans& plans);

}  // namespace ondrel
