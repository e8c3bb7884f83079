#pragma once
// What a manifest may hold: the rules the launcher checks every manifest
// against and the publisher checks every game folder against, so that
// nothing is published that the launcher refuses or cannot install.
#include <cstddef>
#include <string_view>

namespace ondrel {

constexpr size_t kMaxSlugBytes = 64;
constexpr size_t kMaxManifestFiles = 100000;
constexpr size_t kMaxManifestBytes = 16777216;  // 16 MiB, the most the launcher reads
constexpr size_t kMaxPathBytes = 400;
// A file's partial download is its name plus ".part"; 250 + 5 stays within
// the 255-byte limit Linux file systems put on one name.
constexpr size_t kMaxNameBytes = 250;

// 1 to 64 ASCII letters, digits, '-' or '_': it names the game folder.
bool isValidSlug(std::string_view slug);

// Why a relative path is refused: the first reason found, component by
// component from the top.
enum class PathVerdict {
    Safe,
    Malformed,      // empty, a '/' at either end, or an empty, "." or ".." component
    TooLong,        // over kMaxPathBytes
    NameTooLong,    // a component over kMaxNameBytes
    BadCharacters,  // a control byte or one of "*:<>?\|, or a name ending in '.' or ' '
    PartialName,    // a component ending in ".part" (".part" alone names no partial file)
    ReservedName,   // a name the launcher keeps for itself (kReservedNames) as the top-level component
};

// The rule for every path of a manifest (files and the launch path): "/"
// separated, relative, and never one of the names the launcher keeps for
// itself at the top of the game folder, as a file or a folder (its digest
// cache and its record of accepted releases). Below the top level these are
// ordinary names.
PathVerdict checkRelativePath(std::string_view path);

inline bool isSafeRelativePath(std::string_view path) {
    return checkRelativePath(path) == PathVerdict::Safe;
}

// The name of a file's block index, served under /api/blocks/<name> (the
// publisher names it by the file's SHA-256 in hexadecimal): a safe relative
// path of at most kMaxBlockIndexNameBytes.
constexpr size_t kMaxBlockIndexNameBytes = 128;
inline bool isValidBlockIndexName(std::string_view name) {
    return name.size() <= kMaxBlockIndexNameBytes && isSafeRelativePath(name);
}

// A SHA-256 digest as the protocol writes it: 64 lowercase hexadecimal
// digits. Only such a digest makes a content address.
bool isSha256Hex(std::string_view text);

}  // namespace ondrel
