#pragma once
// A failure as a value: what went wrong and its details. The core and the
// network layer return these; ui/texts.cpp alone turns them into the words
// the user reads.
#include <cstdint>
#include <string>

namespace ondrel {

enum class FailureKind : int32_t {
    None,
    // The manifest request.
    RateLimited,       // status 429
    NoConnection,      // no answer at all; `detail` is libcurl's text
    ServerStatus,      // a failing status; `path` names the file when there is one
    UnexpectedAnswer,  // a status or body the protocol does not allow
    // The manifest's content.
    BadSlug,
    UnsafeLaunchPath,
    NoFiles,
    BadManifestEntry,  // `path` is the entry's path as sent
    // The signed release statement (with trusted keys only).
    ReleaseNotSigned,   // none, another key's, another game's or another manifest's
    ReleaseExpired,     // `expiresAt`: the statement's expiry, `clock`: the computer's time
    ReleaseRolledBack,  // an older release than one accepted before
    ReleaseKept,        // a notice: an older one was offered, the accepted release stays
    // The download run.
    NoSpace,  // `needed` bytes to fetch, `available` on the disk
    BadInstallFolder,
    CannotCreateGameFolder,  // `detail` is the system's text
    // One file's transfer; `path` is the manifest path.
    CannotWriteFile,
    NotOnServer,
    DiskWrite,
    Corrupted,
    CannotSave,
    LinkBroken,  // `detail` is libcurl's text
    DownloadGaveUp,
    // Starting the game.
    NoLaunchProgram,
    LaunchProgramMissing,  // `path` is the launch path
    LaunchFailed,          // the exec failed; `detail` is the system's text
    LaunchSystemError,     // no child was started; `detail` is the system's text
    // Any task.
    OutOfMemory,
};

struct Failure {
    FailureKind kind = FailureKind::None;
    long status = 0;
    std::string path{};
    std::string detail{};
    uint64_t needed = 0;
    uint64_t available = 0;
    int64_t expiresAt = 0;  // seconds since 1970 (UTC)
    int64_t clock = 0;

    explicit operator bool() const { return kind != FailureKind::None; }
    bool operator==(const Failure&) const = default;
};

}  // namespace ondrel
