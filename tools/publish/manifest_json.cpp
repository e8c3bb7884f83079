/*
 * Turns a game manifest into JSON text and tests text for valid UTF-8. manifestJson puts the
 * document together by hand and sends every string through jsonString, while numbers go in
 * directly. Nothing here calls isValidUtf8: jsonString copies bytes from 0x20 up without decoding
 * them, so the output is valid UTF-8 only if the strings were.
 */
#include "tools/publish/manifest_json.h"

#include <cstdint>
#include <cstdio>

namespace ondrel {

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1Fu, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0Fu, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07u, minimum = 0x10000;
        } else {
            return false;
        }
        // Fewer bytes remain than the lead announces: a three-byte lead with 2 bytes left gives 2
        // <= 2. This keeps the loop below inside the text.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. E2 82 AC gives
        // 0x20AC and passes.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        // Unsigned, because with a signed char the bytes of UTF-8 sequences would be negative and
        // be escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                // The escape takes 6 characters and a terminator.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string manifestJson(const GameManifest& manifest) {
    std::string out = "{\"ok\":true,\"game\":{\"slug\":" + jsonString(manifest.slug) +
                      ",\"name\":" + jsonString(manifest.name) +
                      "},\"launch\":{\"linux\":" + jsonString(manifest.launch) + "},\"files\":[\n";
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const FileEntry& f = manifest.files[i];
        out += "{\"path\":" + jsonString(f.path) + ",\"size\":" + std::to_string(f.size) +
               ",\"sha256\":" + jsonString(f.sha256);
        if (!f.blocks.empty()) out += ",\"blocks\":" + jsonString(f.blocks);
        if (!f.blocksSha256.empty()) out += ",\"blocks_sha256\":" + jsonString(f.blocksSha256);
        // JSON allows no comma after the last element.
        out += i + 1 < manifest.files.size() ? "},\n" : "}\n";
    }
    out += "]}\n";
    return out;
}

}  // namespace ondrel
