#include "storage/install_layout.h"

#include <string_view>

namespace {

constexpr size_t kMaxPathBytes = 400;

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

bool isSafeComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    for (const char c : component) {
        if (isForbiddenByte(static_cast<unsigned char>(c))) return false;
    }
    return component.back() != '.' && component.back() != ' ';
}

}  // namespace

std::filesystem::path gameDir(const std::filesystem::path& installDir, const std::string& slug) {
    return installDir / slug;
}

bool isSafeRelativePath(const std::string& path) {
    const std::string_view s = path;
    const std::string_view part = kPartSuffix;
    if (s.empty() || s.size() > kMaxPathBytes) return false;
    if (s.front() == '/' || s.back() == '/') return false;
    if (s == kDigestCacheName) return false;
    if (s.size() > part.size() && s.ends_with(part)) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = s.find('/', start);
        if (!isSafeComponent(s.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}
