/*
 * Decides which slugs, digests and relative paths are acceptable by looking at the text alone. A
 * path is cut at each '/' and its components are checked from the top down, the first verdict
 * other than Safe ending the walk. Only the first component is also compared with the reserved
 * names.
 */
#include "net/protocol_rules.h"

#include <algorithm>

#include "storage/install_layout.h"

namespace ondrel {

namespace {

bool isSlugByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isForbiddenByte(unsigned char c) {
    if (c < 32 || c == 127) return true;
    switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return false;  // everything else, UTF-8 bytes from 128 up included
    }
}

PathVerdict checkComponent(std::string_view name, bool topLevel) {
    // Dots are refused here only as whole names: ".." is Malformed, "..a" passes, and "a." fails
    // the last-byte test below, which relies on the name not being empty.
    if (name.empty() || name == "." || name == "..") return PathVerdict::Malformed;
    if (name.size() > kMaxNameBytes) return PathVerdict::NameTooLong;
    for (const char c : name) {
        if (isForbiddenByte(static_cast<unsigned char>(c))) return PathVerdict::BadCharacters;
    }
    if (name.back() == '.' || name.back() == ' ') return PathVerdict::BadCharacters;
    // "x.part" is refused at every level, while ".part" passes because nothing precedes the
    // suffix.
    const std::string_view part = kPartSuffix;
    // A folder "x.part" would take the place of file x's partial download
    // just as a file of that name would.
    if (name.size() > part.size() && name.ends_with(part)) return PathVerdict::PartialName;
    if (topLevel && (name == kDigestCacheName || name == kAcceptedReleaseName)) return PathVerdict::ReservedName;
    return PathVerdict::Safe;
}

}  // namespace

bool isValidSlug(std::string_view slug) {
    if (slug.empty() || slug.size() > kMaxSlugBytes) return false;
    for (char c : slug) {
        if (!isSlugByte(c)) return false;
    }
    return true;
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PathVerdict checkRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return PathVerdict::Malformed;
    if (path.size() > kMaxPathBytes) return PathVerdict::TooLong;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        // For "a//b" the second round starts at 2, finds a slash right there and hands over an
        // empty component, which is Malformed.
        const PathVerdict verdict = checkComponent(path.substr(start, end - start), start == 0);
        if (verdict != PathVerdict::Safe || slash == std::string_view::npos) return verdict;
        start = slash + 1;
    }
}

}  // namespace ondrel
