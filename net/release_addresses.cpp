/*
 * Builds the URLs of a manifest entry's file and block index, and checks the bytes of an index
 * against its digest. In a signed release addressed by content, a well-formed digest becomes the
 * path; otherwise the entry's own name is used, percent-encoded. That choice is made separately
 * for the file and for its index.
 */
#include "net/release_addresses.h"

#include "net/http.h"
#include "net/protocol_rules.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// A digest names an object only in the protocol's own spelling, so that no
// text of a manifest can make another path of the server out of it.
bool byContent(const ReleaseAddresses& addresses, const std::string& sha256) {
    return addresses.signedRelease && addresses.byContent && isSha256Hex(sha256);
}

}  // namespace

std::string encodeDownloadPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes for each input byte is the worst case, so the string never has to grow.
    out.reserve(path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '/' || byte == '_' ||
                           byte == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high half goes first: byte 0xC3 becomes "%C3" and a space "%20".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string fileUrl(const ReleaseAddresses& addresses, const FileEntry& entry) {
    if (byContent(addresses, entry.sha256)) return addresses.serverUrl + kObjectsPrefix + entry.sha256;
    return addresses.serverUrl + kDownloadPrefix + encodeDownloadPath(entry.path);
}

std::string blockIndexUrl(const ReleaseAddresses& addresses, const FileEntry& entry) {
    if (byContent(addresses, entry.blocksSha256)) return addresses.serverUrl + kObjectsPrefix + entry.blocksSha256;
    return addresses.serverUrl + kBlocksPrefix + encodeDownloadPath(entry.blocks);
}

bool blockIndexVouchedFor(const ReleaseAddresses& addresses, const FileEntry& entry, std::string_view bytes) {
    // Without a digest there is nothing to compare: an unsigned release accepts the index as it
    // is, a signed one refuses it.
    if (entry.blocksSha256.empty()) return !addresses.signedRelease;
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex() == entry.blocksSha256;
}

}  // namespace ondrel
