#pragma once
// A small JSON reader for the server's answers: one whole body in memory
// becomes a tree of JsonValue. It never writes JSON and reports failure only
// as false. Numbers follow strtod's syntax (in the C locale), so it accepts
// a little more than strict JSON; structure is checked strictly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The numbers are fixed.
enum class JsonType : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// One node. Only the members of its type are meaningful; the others keep their
// defaults. A node owns its subtree; objects keep every member in text order,
// duplicates included.
struct JsonValue {
    JsonType type = JsonType::Null;
    bool boolValue = false;
    double numberValue = 0.0;
    std::string stringValue;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
};

// One member of an object: its key and its value.
struct JsonMember {
    std::string key;
    JsonValue value;
};

// Values may sit at depths 0 (the top level) to kJsonMaxDepth.
constexpr int kJsonMaxDepth = 32;
// Most values one parse builds. The largest valid manifest (100,000 files)
// needs about 400,000; a body of 16 MiB could ask for 8 million, which would
// cost close to a gigabyte of tree. With every array and object sized
// exactly (see JsonReader::sizes) a full budget stays near 100 MB of tree.
constexpr size_t kJsonMaxNodes = size_t{1} << 20;

// The parsing cursor. `text` must stay alive for the whole parse; positions
// only move forward.
struct JsonReader {
    const std::string& text;
    size_t pos = 0;
    size_t nodesLeft = kJsonMaxNodes;
    // Element counts of the arrays and objects in the order they open, from
    // a first pass over the text; null when there was none. Reserving them
    // keeps growing vectors from doubling the tree's peak memory.
    const std::vector<uint32_t>* sizes = nullptr;
    size_t nextContainer = 0;
};

// Parses a whole body into `out` (reset first): optional whitespace, one
// value, optional whitespace, nothing else; at most kJsonMaxNodes values. On
// failure `out` is unusable.
bool parseDocument(const std::string& text, JsonValue& out);
// Parses one value starting exactly at the cursor (no whitespace skipped first).
bool parseValue(JsonReader& reader, JsonValue& out, int depth);
// Parses a string literal whose opening quote is at the cursor, appending the
// decoded bytes to `out`.
bool parseString(JsonReader& reader, std::string& out);
// Steps over space, tab, line feed and carriage return; nothing else.
void skipWhitespace(JsonReader& reader);
// The value of the first member named `key` of an object; null when `value`
// is no object or has no such member. Valid while the tree is unchanged.
const JsonValue* find(const JsonValue& value, std::string_view key);
JsonValue* find(JsonValue& value, std::string_view key);

}  // namespace ondrel
