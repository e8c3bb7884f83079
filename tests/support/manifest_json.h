#pragma once
// A manifest written as the server sends it, for tests that bring a real
// controller to a game through its start-up, the digest of its files and
// where they are served.
#include <cstdio>
#include <string>

#include "net/http.h"
#include "net/manifest.h"
#include "storage/sha256.h"

namespace ondrel {

// The URL path of a game file, decoded, as the test server's log and
// counters name it. Thread-safe: a pure function.
inline std::string downloadPath(const std::string& rel) {
    return kDownloadPrefix + rel;
}

inline std::string sha256Hex(const std::string& data) {
    Sha256 hash;
    hash.update(data.data(), data.size());
    return hash.finishHex();
}

inline std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string manifestJson(const GameManifest& m) {
    std::string json = "{\"ok\":true,\"game\":{\"slug\":" + jsonString(m.slug) + ",\"name\":" + jsonString(m.name) +
                       "},\"launch\":" + jsonString(m.launch) + ",\"files\":[";
    for (size_t i = 0; i < m.files.size(); ++i) {
        const FileEntry& f = m.files[i];
        if (i > 0) json += ",";
        json += "{\"path\":" + jsonString(f.path) + ",\"size\":" + std::to_string(f.size) +
                ",\"sha256\":" + jsonString(f.sha256);
        if (!f.blocks.empty()) json += ",\"blocks\":" + jsonString(f.blocks);
        if (!f.blocksSha256.empty()) json += ",\"blocks_sha256\":" + jsonString(f.blocksSha256);
        json += "}";
    }
    return json + "]}";
}

}  // namespace ondrel
