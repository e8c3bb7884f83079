#include "net/json.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace ondrel {

namespace {

// Numbers are read in the C locale whatever the process locale says, so a
// comma-decimal desktop still reads 12.9 as 12.9. Created once; the C locale
// object is static in the C library and never needs freeing.
locale_t numberLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

bool hexDigit(char c, unsigned& value) {
    if (c >= '0' && c <= '9') {
        value = static_cast<unsigned>(c - '0');
        return true;
    }
    if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a' + 10);
        return true;
    }
    if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A' + 10);
        return true;
    }
    return false;
}

// Four hexadecimal digits at `pos`, all inside the text, most significant first.
bool readHex4(const std::string& text, size_t pos, unsigned& value) {
    if (text.size() - pos < 4) return false;
    value = 0;
    for (size_t i = 0; i < 4; ++i) {
        unsigned digit = 0;
        if (!hexDigit(text[pos + i], digit)) return false;
        value = (value << 4) | digit;
    }
    return true;
}

void appendByte(std::string& out, unsigned byte) {
    out.push_back(static_cast<char>(byte & 0xFF));
}

void appendThreeBytes(std::string& out, unsigned v) {
    appendByte(out, 0xE0 | (v >> 12));
    appendByte(out, 0x80 | ((v >> 6) & 0x3F));
    appendByte(out, 0x80 | (v & 0x3F));
}

// The code point of a \u escape whose digits start at `pos`, in UTF-8. High
// surrogates combine with a directly following \u escape (which need not be a
// low surrogate); lone surrogates are written as three bytes like any other
// 16-bit value.
bool decodeUnicodeEscape(const std::string& text, size_t& pos, std::string& out) {
    unsigned v = 0;
    if (!readHex4(text, pos, v)) return false;
    pos += 4;
    if (v < 0x80) {
        appendByte(out, v);
    } else if (v < 0x800) {
        appendByte(out, 0xC0 | (v >> 6));
        appendByte(out, 0x80 | (v & 0x3F));
    } else if (v >= 0xD800 && v <= 0xDBFF && text.size() - pos >= 2 && text[pos] == '\\' && text[pos + 1] == 'u') {
        pos += 2;
        unsigned w = 0;
        if (!readHex4(text, pos, w)) return false;
        pos += 4;
        // w below 0xDC00 pulls the sum under 0x10000 (down to 0x2400).
        const unsigned c = 0x10000 + (v - 0xD800) * 0x400 + w - 0xDC00;
        if (c >= 0x10000) {
            appendByte(out, 0xF0 | (c >> 18));
            appendByte(out, 0x80 | ((c >> 12) & 0x3F));
            appendByte(out, 0x80 | ((c >> 6) & 0x3F));
            appendByte(out, 0x80 | (c & 0x3F));
        } else {
            appendThreeBytes(out, c);
        }
    } else {
        appendThreeBytes(out, v);
    }
    return true;
}

bool startsWith(const std::string& text, size_t pos, std::string_view word) {
    return text.size() - pos >= word.size() && std::memcmp(text.data() + pos, word.data(), word.size()) == 0;
}

// true, false, null, or a number as strtod reads it. Literals are matched as
// prefixes; the caller's next expectation rejects what follows them.
bool parseScalar(JsonReader& reader, JsonValue& out) {
    const std::string& text = reader.text;
    if (startsWith(text, reader.pos, "true")) {
        out.type = JsonType::Bool;
        out.boolValue = true;
        reader.pos += 4;
        return true;
    }
    if (startsWith(text, reader.pos, "false")) {
        out.type = JsonType::Bool;
        out.boolValue = false;
        reader.pos += 5;
        return true;
    }
    if (startsWith(text, reader.pos, "null")) {
        out.type = JsonType::Null;
        reader.pos += 4;
        return true;
    }
    const locale_t loc = numberLocale();
    if (loc == locale_t{}) return false;
    // The string's terminating zero byte ends the conversion.
    const char* start = text.c_str() + reader.pos;
    char* end = nullptr;
    const double value = strtod_l(start, &end, loc);
    if (end == start) return false;
    out.type = JsonType::Number;
    out.numberValue = value;
    reader.pos += static_cast<size_t>(end - start);
    return true;
}

bool atEnd(const JsonReader& reader) {
    return reader.pos >= reader.text.size();
}
char current(const JsonReader& reader) {
    return reader.text[reader.pos];
}

// One open array or object during the first pass.
struct OpenContainer {
    size_t index;  // into the sizes
    uint32_t commas = 0;
    bool hasContent = false;
};

// Where the string whose first content byte is at `pos` ends: the first
// quote not escaped, that is not after an odd run of backslashes; the text's
// size when there is none.
size_t closingQuote(const std::string& text, size_t pos) {
    const char* data = text.data();
    while (pos < text.size()) {
        const void* found = std::memchr(data + pos, '"', text.size() - pos);
        if (found == nullptr) return text.size();
        const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - data);
        size_t backslashes = 0;
        while (quote - backslashes > pos && data[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        pos = quote + 1;
    }
    return text.size();
}

// The first pass: the element count of every array and object in the order
// they open, and false when the text holds more values than the budget (or
// nests deeper than the reader would go), so such a body fails before any
// tree is built. Counts of malformed text may be wrong; the parse that
// follows rejects it, and a count only ever sizes a reservation.
bool countElements(const std::string& text, std::vector<uint32_t>& sizes) {
    std::vector<OpenContainer> open;
    size_t total = 1;  // the top-level value
    for (size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') continue;
        if (c == ',') {
            if (!open.empty()) ++open.back().commas;
            continue;
        }
        if (c == ']' || c == '}') {
            if (open.empty()) return true;  // malformed: the parse says so
            const OpenContainer& done = open.back();
            const uint32_t count = done.hasContent ? done.commas + 1 : 0;
            sizes[done.index] = count;
            total += count;
            if (total > kJsonMaxNodes) return false;
            open.pop_back();
            continue;
        }
        if (!open.empty()) open.back().hasContent = true;
        if (c == '[' || c == '{') {
            if (open.size() > static_cast<size_t>(kJsonMaxDepth)) return false;
            open.push_back({sizes.size()});
            sizes.push_back(0);
        } else if (c == '"') {
            pos = closingQuote(text, pos + 1);
        }
    }
    return true;
}

// The reservation for the container opening now: its counted size, never
// more than the values the budget still allows.
size_t reservedSize(JsonReader& reader) {
    const size_t index = reader.nextContainer++;
    if (reader.sizes == nullptr || index >= reader.sizes->size()) return 0;
    return std::min<size_t>((*reader.sizes)[index], reader.nodesLeft);
}

bool parseArray(JsonReader& reader, JsonValue& out, int depth) {
    out.type = JsonType::Array;
    out.items.reserve(reservedSize(reader));
    ++reader.pos;
    skipWhitespace(reader);
    if (!atEnd(reader) && current(reader) == ']') {
        ++reader.pos;
        return true;
    }
    for (;;) {
        skipWhitespace(reader);
        // Built in place at the end of the array: no copy of the subtree.
        if (!parseValue(reader, out.items.emplace_back(), depth + 1)) return false;
        skipWhitespace(reader);
        if (atEnd(reader)) return false;
        if (current(reader) != ',') break;
        ++reader.pos;
    }
    if (current(reader) != ']') return false;
    ++reader.pos;
    return true;
}

bool parseObject(JsonReader& reader, JsonValue& out, int depth) {
    out.type = JsonType::Object;
    out.members.reserve(reservedSize(reader));
    ++reader.pos;
    skipWhitespace(reader);
    if (!atEnd(reader) && current(reader) == '}') {
        ++reader.pos;
        return true;
    }
    for (;;) {
        skipWhitespace(reader);
        auto& member = out.members.emplace_back();
        if (!parseString(reader, member.key)) return false;
        skipWhitespace(reader);
        if (atEnd(reader) || current(reader) != ':') return false;
        ++reader.pos;
        skipWhitespace(reader);
        if (!parseValue(reader, member.value, depth + 1)) return false;
        skipWhitespace(reader);
        if (atEnd(reader)) return false;
        if (current(reader) != ',') break;
        ++reader.pos;
    }
    if (current(reader) != '}') return false;
    ++reader.pos;
    return true;
}

}  // namespace

void skipWhitespace(JsonReader& reader) {
    const std::string& text = reader.text;
    while (reader.pos < text.size()) {
        const char c = text[reader.pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++reader.pos;
    }
}

bool parseString(JsonReader& reader, std::string& out) {
    const std::string& text = reader.text;
    const size_t size = text.size();
    size_t pos = reader.pos;
    if (pos >= size || text[pos] != '"') return false;
    ++pos;
    for (;;) {
        // Everything but a quote or a backslash is copied as it stands, a run at a time.
        const size_t runStart = pos;
        while (pos < size && text[pos] != '"' && text[pos] != '\\') ++pos;
        out.append(text, runStart, pos - runStart);
        if (pos >= size) break;
        if (text[pos] == '"') {
            reader.pos = pos + 1;
            return true;
        }
        if (pos + 1 >= size) break;
        const char escape = text[pos + 1];
        pos += 2;
        switch (escape) {
        case '"':
            out.push_back('"');
            break;
        case '/':
            out.push_back('/');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u':
            if (!decodeUnicodeEscape(text, pos, out)) {
                reader.pos = pos;
                return false;
            }
            break;
        default:
            reader.pos = pos;
            return false;
        }
    }
    reader.pos = pos;
    return false;
}

bool parseValue(JsonReader& reader, JsonValue& out, int depth) {
    // The limit also bounds the recursion, and so the stack, to 33 levels.
    if (depth > kJsonMaxDepth) return false;
    if (atEnd(reader) || reader.nodesLeft == 0) return false;
    --reader.nodesLeft;
    switch (current(reader)) {
    case '{':
        return parseObject(reader, out, depth);
    case '[':
        return parseArray(reader, out, depth);
    case '"':
        out.type = JsonType::String;
        return parseString(reader, out.stringValue);
    default:
        return parseScalar(reader, out);
    }
}

bool parseDocument(const std::string& text, JsonValue& out) {
    out = JsonValue{};
    std::vector<uint32_t> sizes;
    if (!countElements(text, sizes)) return false;
    JsonReader reader{text};
    reader.sizes = &sizes;
    skipWhitespace(reader);
    if (!parseValue(reader, out, 0)) return false;
    skipWhitespace(reader);
    return reader.pos == text.size();
}

const JsonValue* find(const JsonValue& value, std::string_view key) {
    if (value.type != JsonType::Object) return nullptr;
    for (const auto& member : value.members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

JsonValue* find(JsonValue& value, std::string_view key) {
    return const_cast<JsonValue*>(find(static_cast<const JsonValue&>(value), key));
}

}  // namespace ondrel
