#pragma once
// The tree ondrel-publish writes and nginx serves:
//
//   <out>/current -> generations/<N>       the served generation; nginx serves through this link
//   <out>/generations/<N>/manifest.json    the manifest document (answer of /api/manifest)
//   <out>/generations/<N>/files/<path>     every file, served under /api/download/<path>
//   <out>/generations/<N>/blocks/<sha256>.blk3  the block index of every file of 1 MiB and more,
//                                          named by the file's digest and the index layout,
//                                          served under /api/blocks/<sha256>.blk3
//   <out>/generations/<N>/release          the signed release statement (with a signing key),
//                                          served as /api/release
//   <out>/generations/<N>/.ondrel_publish_state  size, time and digest of every file of N
//   <out>/generations/<N>/.ondrel_publish_identity  change times and inodes of every file of N
//                                          and of its served copy (tools/publish/file_identity.h)
//   <out>/objects/<sha256>                 every file, block index and manifest of the kept
//                                          generations by its own digest, hard links to their
//                                          copies in generations/ (no second copy on disk),
//                                          served under /api/objects/<sha256>
//   <out>/.ondrel_publish_lock             held while a publication runs
//
// N is also the release number a statement carries: it grows with every
// publication into the folder.
//
// A folder written before generations existed holds the served publication
// at its top (manifest.json, files/ and .ondrel_publish_state, served by an
// nginx configured that way); it is never changed or removed here.

namespace ondrel {

constexpr const char* kCurrentLink = "current";
constexpr const char* kGenerationsFolder = "generations";
constexpr const char* kManifestFileName = "manifest.json";
constexpr const char* kServedFilesFolder = "files";
constexpr const char* kBlockIndexFolder = "blocks";
constexpr const char* kReleaseStatementName = "release";
constexpr const char* kPublishStateName = ".ondrel_publish_state";
constexpr const char* kFileIdentitiesName = ".ondrel_publish_identity";
constexpr const char* kObjectsFolder = "objects";
constexpr const char* kPublishLockName = ".ondrel_publish_lock";
// The new link to the new generation, until it is renamed over `current`.
constexpr const char* kSwitchLinkName = ".ondrel_publish_switch";
// Left by a crashed run of the publisher before generations.
constexpr const char* kPreviousStagingName = ".ondrel_publish_staging";

}  // namespace ondrel
