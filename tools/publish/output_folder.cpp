#include "tools/publish/output_folder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "tools/publish/game_scan.h"
#include "tools/publish/publish_files.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

bool fail(std::vector<std::string>& problems, std::string problem) {
    problems.push_back(std::move(problem));
    return false;
}

std::nullopt_t refuse(std::vector<std::string>& problems, std::string problem) {
    problems.push_back(std::move(problem));
    return std::nullopt;
}

// Whether every entry of `folder` has one of `names`.
bool holdsOnly(const fs::path& folder, const std::set<std::string>& names) {
    std::error_code listing;
    bool only = true;
    for (fs::directory_iterator it(folder, listing); !listing && it != fs::directory_iterator(); it.increment(listing))
        only = only && names.count(it->path().filename().string());
    return only && !listing;
}

bool hasPreviousRecord(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(folder / kPublishStateName, ec));
}

// Only an empty folder or an earlier publication may be written into: old
// generations are deleted, and nothing else must be. An earlier publication
// is one in generations, or one in the layout before them holding nothing
// but what that publisher wrote (empty but for a lock file left by an
// earlier attempt is fine too).
bool mayWriteInto(const fs::path& out, std::vector<std::string>& problems) {
    std::error_code probe;
    const bool earlier =
        fs::exists(fs::symlink_status(out / kCurrentLink, probe)) || fs::exists(out / kGenerationsFolder, probe);
    const bool previousLayout =
        hasPreviousRecord(out) && holdsOnly(out, {kPublishLockName, kManifestFileName, kServedFilesFolder,
                                                  kPublishStateName, kPreviousStagingName});
    if (earlier || previousLayout || holdsOnly(out, {kPublishLockName})) return true;
    return fail(problems, "the output folder " + quotedPath(out.string()) +
                              " is not empty and holds no earlier publication; choose an empty or new folder");
}

// One publication of a folder at a time; the lock goes with the process.
bool lockOutput(OutputFolder& out, std::vector<std::string>& problems) {
    out.lock =
        UniqueFd(::open((out.path / kPublishLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPublishedFileMode));
    if (!out.lock.valid() || ::flock(out.lock.get(), LOCK_EX | LOCK_NB) != 0)
        return fail(problems, "another publication into " + quotedPath(out.path.string()) + " is running");
    return true;
}

void loadServed(ServedGeneration& served, const fs::path& dir) {
    served.dir = dir;
    served.record.statePath = dir / kPublishStateName;
    served.record.load();
    served.identities = loadIdentities(dir);
}

// What is served: the generation `current` names, if the link exists;
// without it, the publication in the layout before generations, if the
// folder holds one (also when a first publication into it crashed).
bool readServed(OutputFolder& out, std::vector<std::string>& problems) {
    std::error_code ec;
    const fs::path link = out.path / kCurrentLink;
    if (!fs::exists(fs::symlink_status(link, ec))) {
        if (hasPreviousRecord(out.path)) loadServed(out.served, out.path);
        return true;
    }
    const fs::path target = fs::read_symlink(link, ec);
    out.served.number = generationNumber(target.filename().native());
    if (ec || target.parent_path() != kGenerationsFolder || !out.served.number ||
        !fs::is_directory(out.generationDir(*out.served.number), ec))
        return fail(problems, quotedPath(link.string()) + " is not a link to one of the folders in " +
                                  quotedPath(out.generationsDir().string()));
    loadServed(out.served, out.generationDir(*out.served.number));
    return true;
}

}  // namespace

bool OutputFolder::previousLayoutLeft() const {
    return hasPreviousRecord(path);
}

std::optional<uint64_t> generationNumber(std::string_view name) {
    uint64_t number = 0;
    if (name.empty() || name.front() == '0') return std::nullopt;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

bool listGenerations(const OutputFolder& out, std::map<uint64_t, fs::path>& generations) {
    std::error_code ec;
    for (fs::directory_iterator it(out.generationsDir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (const std::optional<uint64_t> number = generationNumber(it->path().filename().native()))
            generations[*number] = it->path();
    }
    return !ec;
}

std::optional<OutputFolder> openForPublication(const fs::path& game, const fs::path& outDir,
                                               std::vector<std::string>& problems) {
    // Checked before the output folder is made, so a refusal leaves nothing
    // behind in the game folder.
    auto nested = [&game](const fs::path& out) {
        const auto [g, o] = std::mismatch(game.begin(), game.end(), out.begin(), out.end());
        return g == game.end() || o == out.end();
    };
    const char* const nestedText = "the output folder and the game folder must not lie inside one another";
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fs::absolute(outDir, ec), ec);
    if (ec) return refuse(problems, "cannot resolve the output folder " + quotedPath(outDir.string()));
    if (nested(wanted)) return refuse(problems, nestedText);
    fs::create_directories(outDir, ec);
    OutputFolder out;
    out.path = fs::canonical(outDir, ec);
    if (ec || !fs::is_directory(out.path))
        return refuse(problems, "cannot create the output folder " + quotedPath(outDir.string()));
    if (nested(out.path)) return refuse(problems, nestedText);  // through a link made meanwhile
    std::string error;
    // The generations folder marks the output folder as a publication from now on.
    if (!mayWriteInto(out.path, problems) || !lockOutput(out, problems) ||
        !(makeFolders(out.path, kGenerationsFolder, error) || fail(problems, error)) || !readServed(out, problems))
        return std::nullopt;
    return out;
}

std::optional<OutputFolder> openPublished(const fs::path& outDir, std::vector<std::string>& problems) {
    std::error_code ec;
    OutputFolder out;
    out.path = fs::canonical(outDir, ec);
    if (ec || !fs::is_directory(out.generationsDir(), ec))
        return refuse(problems, quotedPath(outDir.string()) + " holds no publication");
    if (!lockOutput(out, problems) || !readServed(out, problems)) return std::nullopt;
    if (!out.served.number)
        return refuse(problems, quotedPath(outDir.string()) + " serves no generation yet; publish first");
    return out;
}

}  // namespace ondrel
