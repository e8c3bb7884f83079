#pragma once
// Where the files and block indexes of one release are fetched from: by path
// (kDownloadPrefix, kBlocksPrefix), as every server serves them, or by their
// SHA-256 (kObjectsPrefix) when the release is signed and its statement says
// the server keeps them there. An address by content never changes its
// bytes: a cache in front of the server keeps it for good, and a download
// that began before a publication goes on with the release it began with.
//
// Thread-safety: a plain value; the functions read it only.
#include <string>
#include <string_view>

#include "net/manifest.h"

namespace ondrel {

struct ReleaseAddresses {
    std::string serverUrl;  // without a trailing "/"
    // The release's statement checked out: a block index is used only when
    // its bytes match the digest the signed manifest gives it.
    bool signedRelease = false;
    // Its statement says "objects yes"; only with signedRelease.
    bool byContent = false;
};

// The path percent-encoded byte by byte: ASCII letters, digits and "-._~/"
// stay, every other byte becomes "%" and two upper-case hexadecimal digits.
std::string encodeDownloadPath(const std::string& path);

// The address of `entry`'s bytes, for whole files and ranges alike.
std::string fileUrl(const ReleaseAddresses& addresses, const FileEntry& entry);
// The address of `entry`'s block index (the entry names one).
std::string blockIndexUrl(const ReleaseAddresses& addresses, const FileEntry& entry);
// Whether `bytes`, fetched as `entry`'s block index, may be used: they match
// the digest the entry gives, or the entry gives none and the release is not
// signed (an index nothing vouches for is fine only where nothing is).
bool blockIndexVouchedFor(const ReleaseAddresses& addresses, const FileEntry& entry, std::string_view bytes);

}  // namespace ondrel
