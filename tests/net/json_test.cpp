// The JSON reader: what it accepts, what it rejects, what it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "net/json.h"

namespace ondrel {

namespace {

// Tables of documents go through parses() for a bare yes or no, while other tests parse into a
// JsonValue and inspect types, payloads, items and members, or drive the cursor functions
// directly. This helper repeats the opener and the closer `levels` times around the inner text,
// which puts the inner value at an exact depth: nested(2, "[", "1", "]") is [[1]], with the number
// at depth 2. Limits on depth and on the number of values are tested on both sides of their edge.
std::string nested(int levels, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

bool parses(const std::string& text) {
    JsonValue value;
    return parseDocument(text, value);
}

// The text is a std::string and not a pointer because some cases hold a zero byte, which would cut
// a C string short.
struct DocumentCase {
    const char* what;
    std::string text;
};

// The numbers are pinned, so reordering the enumerators or inserting one in the middle fails here.
// A default-built node is a null.
TEST(JsonReader, TypeNumbersAreFixed) {
    EXPECT_EQ(static_cast<int32_t>(JsonType::Null), 0);
    EXPECT_EQ(static_cast<int32_t>(JsonType::Bool), 1);
    EXPECT_EQ(static_cast<int32_t>(JsonType::Number), 2);
    EXPECT_EQ(static_cast<int32_t>(JsonType::String), 3);
    EXPECT_EQ(static_cast<int32_t>(JsonType::Array), 4);
    EXPECT_EQ(static_cast<int32_t>(JsonType::Object), 5);
    EXPECT_EQ(JsonValue{}.type, JsonType::Null);
}

// Depth starts at 0 for the top-level value and may reach 32. In 33 nested empty arrays the
// innermost array is at depth 32, and 32 arrays around a number put the number at depth 32, so
// both just fit. Form feed and vertical tab pass only directly before a number, where strtod's own
// whitespace rule applies.
TEST(JsonReader, AcceptedDocuments) {
    const std::vector<DocumentCase> cases = {
        {"empty object in all four whitespace bytes", " \t\r\n{} \t\r\n"},
        {"empty array", "[]"},
        {"empty containers with inner whitespace", "[ ]"},
        {"object with inner whitespace", "{ \"a\" : 1 , \"b\" :[ ] }"},
        {"scalar top level", "\"text\""},
        {"literal top level", "null"},
        {"form feed directly before a number", "[\f1]"},
        {"vertical tab directly before a number", "\v7"},
        {"33 nested empty arrays", nested(33, "[", "", "]")},
        {"32 nested arrays around a number", nested(32, "[", "1", "]")},
        {"objects nested to the limit", nested(32, "{\"k\":", "1", "}")},
        {"raw control bytes and high bytes in strings", std::string("[\"a\tb\nc\x01\xff\"]")},
        {"zero byte inside a string", std::string("\"a\0b\"", 5)},
        {"duplicate keys", "{\"k\":1,\"k\":2}"},
    };
    for (const auto& c : cases) EXPECT_TRUE(parses(c.text)) << c.what;
}

// The counterparts of the accepted edge cases: 33 arrays around a number would put the number at
// depth 33, and so would the innermost of 34 empty arrays. The explicit length 4 keeps the zero
// byte and the bracket after it in the text.
TEST(JsonReader, RejectedDocuments) {
    const std::vector<DocumentCase> cases = {
        {"empty text", ""},
        {"whitespace only", " \t\r\n"},
        {"form feed outside a number", "\f{}"},
        {"vertical tab after the value", "{}\v"},
        {"non-breaking space is no whitespace", "\xc2\xa0{}"},
        {"trailing letter", "{} x"},
        {"two values", "{}{}"},
        {"trailing comma in an array", "[1,]"},
        {"trailing comma in an object", "{\"a\":1,}"},
        {"missing colon", "{\"a\" 1}"},
        {"colon at the end of the text", "{\"a\""},
        {"single-quoted key", "{'a':1}"},
        {"bare key", "{a:1}"},
        {"literal with trailing letter at top level", "truex"},
        {"literal with trailing letter in an array", "[truex]"},
        {"lone minus", "[-]"},
        {"unknown word", "[x]"},
        {"truncated literal", "tru"},
        {"unclosed array", "[1"},
        {"unclosed array after comma", "[1,"},
        {"unclosed object", "{\"a\":1"},
        {"missing comma", "[1 2]"},
        {"wrong closer", "[1}"},
        {"unclosed string", "\"abc"},
        {"quote alone", "\""},
        {"backslash at the end", "\"abc\\"},
        {"unknown escape", "\"\\x\""},
        {"short unicode escape", "\"\\u12\""},
        {"unicode escape cut by the end", "\"\\u00"},
        {"non-hex unicode digit", "\"\\u00g0\""},
        {"short second half of a pair", "\"\\ud83d\\ude0\""},
        {"33 nested arrays around a number", nested(33, "[", "1", "]")},
        {"34 nested empty arrays", nested(34, "[", "", "]")},
        {"objects nested past the limit", nested(33, "{\"k\":", "1", "}")},
        {"number stops at an inner zero byte", std::string("[1\0]", 4)},
    };
    for (const auto& c : cases) EXPECT_FALSE(parses(c.text)) << c.what;
}

// Numbers are read more widely than the JSON grammar allows: a leading plus or zero, a bare
// fraction, hexadecimal and the names of infinity and NaN all pass. 0x10 gives 16, and 1e400, too
// large for a double, becomes HUGE_VAL and not a parse error.
TEST(JsonReader, NumbersFollowStrtod) {
    struct NumberCase {
        const char* text;
        double value;
    };
    const std::vector<NumberCase> cases = {
        {"[+1]", 1.0},      {"[01]", 1.0},    {"[.5]", 0.5},    {"[1e3]", 1000.0},     {"[0x10]", 16.0},
        {"[-2.25]", -2.25}, {"[12.9]", 12.9}, {"[1E-2]", 0.01}, {"[1e400]", HUGE_VAL},
    };
    for (const auto& c : cases) {
        JsonValue value;
        ASSERT_TRUE(parseDocument(c.text, value)) << c.text;
        ASSERT_EQ(value.items.size(), 1u) << c.text;
        EXPECT_EQ(value.items[0].type, JsonType::Number) << c.text;
        // Exact comparison is meant: the reader must round to the same double as the compiler does
        // for the literal.
        EXPECT_EQ(value.items[0].numberValue, c.value) << c.text;
    }

    JsonValue special;
    ASSERT_TRUE(parseDocument("[inf, -Infinity, NaN]", special));
    ASSERT_EQ(special.items.size(), 3u);
    EXPECT_EQ(special.items[0].numberValue, HUGE_VAL);
    EXPECT_EQ(special.items[1].numberValue, -HUGE_VAL);
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(special.items[2].numberValue));
}

// A pair combines as 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00): d83d and de00 give
// 0x1F600, the bytes f0 9f 98 80. With d800 and 0041 the last term is negative and the sum is
// 0x2441, three bytes; dbff and ffff give 0x111FFF, past the last Unicode code point. A surrogate
// on its own is written as three bytes. A parsed string may therefore hold bytes that are not
// valid UTF-8.
TEST(JsonReader, StringEscapes) {
    struct EscapeCase {
        const char* text;
        std::string bytes;
    };
    const std::vector<EscapeCase> cases = {
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {R"("\u0041")", "A"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\u00e9")", "\xc3\xa9"},
        {R"("\u07FF")", "\xdf\xbf"},
        {R"("\u20AC")", "\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\ud83d")", "\xed\xa0\xbd"},
        {R"("\ud83dx")", "\xed\xa0\xbdx"},
        {R"("\ude00")", "\xed\xb8\x80"},
        // A second escape that is no low surrogate still combines; below 0x10000 it takes three bytes.
        {R"("\ud800\u0041")", "\xe2\x91\x81"},
        {R"("\udbff\uffff")", "\xf4\x91\xbf\xbf"},
        {"\"tab\there\nline\"", "tab\there\nline"},
    };
    for (const auto& c : cases) {
        JsonValue value;
        ASSERT_TRUE(parseDocument(c.text, value)) << c.text;
        EXPECT_EQ(value.type, JsonType::String) << c.text;
        // std::string compares length and bytes, so the case with a decoded zero byte is checked
        // in full.
        EXPECT_EQ(value.stringValue, c.bytes) << c.text;
    }
}

// Duplicate keys stay in the tree as separate members, in the order of the text; it is find that
// picks one of them.
TEST(JsonReader, BuildsTheTreeInDocumentOrder) {
    JsonValue root;
    ASSERT_TRUE(parseDocument(R"({"b":[true,false,null,"s",{}],"a":-3.5,"k":1,"k":2})", root));
    ASSERT_EQ(root.type, JsonType::Object);
    ASSERT_EQ(root.members.size(), 4u);
    EXPECT_EQ(root.members[0].key, "b");
    EXPECT_EQ(root.members[1].key, "a");
    EXPECT_EQ(root.members[2].key, "k");
    EXPECT_EQ(root.members[3].key, "k");
    EXPECT_EQ(root.members[3].value.numberValue, 2.0);

    const JsonValue& items = root.members[0].value;
    ASSERT_EQ(items.type, JsonType::Array);
    ASSERT_EQ(items.items.size(), 5u);
    EXPECT_EQ(items.items[0].type, JsonType::Bool);
    EXPECT_TRUE(items.items[0].boolValue);
    EXPECT_EQ(items.items[1].type, JsonType::Bool);
    EXPECT_FALSE(items.items[1].boolValue);
    EXPECT_EQ(items.items[2].type, JsonType::Null);
    EXPECT_EQ(items.items[3].stringValue, "s");
    EXPECT_EQ(items.items[4].type, JsonType::Object);
    EXPECT_TRUE(items.items[4].members.empty());

    // The first of two equal keys wins.
    const JsonValue* k = find(root, "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->numberValue, 1.0);
    // Lookup is case-sensitive, and an empty key matches nothing here because no member has one.
    EXPECT_EQ(find(root, "K"), nullptr);
    EXPECT_EQ(find(root, ""), nullptr);

    // A copy is deep.
    JsonValue copy = root;
    // The change is made three levels down, so a subtree shared at any of those levels would show
    // in root.
    copy.members[0].value.items[3].stringValue = "changed";
    EXPECT_EQ(root.members[0].value.items[3].stringValue, "s");
}

TEST(JsonReader, FindOnNonObjectsReturnsNull) {
    // The first text is an array whose element does have the key: find looks at the node it is
    // given and does not descend.
    for (const char* text : {"[{\"a\":1}]", "\"a\"", "null", "1", "true"}) {
        JsonValue value;
        ASSERT_TRUE(parseDocument(text, value)) << text;
        EXPECT_EQ(find(value, "a"), nullptr) << text;
    }
    // Keys are compared by length and bytes, zero bytes included.
    JsonValue object;
    // The reader decodes the escape, so the first key is the three bytes a, zero, b. A comparison
    // that stopped at the zero byte would take it for "a" and return 1 instead of 2.
    ASSERT_TRUE(parseDocument(std::string("{\"a\\u0000b\":1,\"a\":2}"), object));
    EXPECT_EQ(find(object, "a")->numberValue, 2.0);
    EXPECT_EQ(find(object, std::string_view("a\0b", 3))->numberValue, 1.0);
}

TEST(JsonReader, CursorFunctions) {
    // parseValue starts exactly at the cursor and stops right after the value.
    // (Before a number strtod would skip the space itself.)
    const std::string spaced = " []";
    JsonReader atSpace{spaced};
    JsonValue value;
    EXPECT_FALSE(parseValue(atSpace, value, 0));

    const std::string number = "12 ,";
    JsonReader atNumber{number};
    ASSERT_TRUE(parseValue(atNumber, value, 0));
    // The cursor stops behind the two digits; skipping the one space then leaves it on the comma.
    EXPECT_EQ(atNumber.pos, 2u);
    skipWhitespace(atNumber);
    EXPECT_EQ(atNumber.pos, 3u);

    // parseString appends to what is there and needs the opening quote.
    const std::string quoted = "\"cd\"x";
    JsonReader atQuote{quoted};
    std::string out = "ab";
    ASSERT_TRUE(parseString(atQuote, out));
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(atQuote.pos, 4u);
    // This cursor starts on the x behind the closing quote, so there is no opening quote to read.
    JsonReader atX{quoted, 4};
    EXPECT_FALSE(parseString(atX, out));

    // The depth argument counts: a scalar at depth 33 fails.
    JsonReader deep{number};
    // The same text was read at depth 0 above, so only the depth can make it fail.
    EXPECT_FALSE(parseValue(deep, value, kJsonMaxDepth + 1));

    // A reused output node is reset by parseDocument.
    JsonValue reused;
    ASSERT_TRUE(parseDocument("[1,2,3]", reused));
    ASSERT_TRUE(parseDocument("[4]", reused));
    // One element, not four: the elements of the earlier parse are gone.
    EXPECT_EQ(reused.items.size(), 1u);
}

TEST(JsonReader, DeepNestingFailsWithoutExhaustingTheStack) {
    // Far past the limit: the reader must give up at depth 33, not recurse on.
    EXPECT_FALSE(parses(std::string(100000, '[')));
    // This text is well formed, unlike the unclosed one before it, so the depth limit alone must
    // refuse it.
    EXPECT_FALSE(parses(nested(100000, "[", "", "]")));
    EXPECT_FALSE(parses(nested(100000, "{\"k\":", "1", "}")));
}

TEST(JsonReader, LargeDocuments) {
    // A 16 MiB string value.
    std::string big = "\"" + std::string(16u << 20, 'a') + "\"";
    JsonValue value;
    ASSERT_TRUE(parseDocument(big, value));
    EXPECT_EQ(value.stringValue.size(), 16u << 20);

    // 100,000 objects in one array.
    std::string many = "[";
    for (int i = 0; i < 100000; ++i) {
        if (i) many += ',';
        many += "{\"i\":" + std::to_string(i) + "}";
    }
    many += "]";
    ASSERT_TRUE(parseDocument(many, value));
    ASSERT_EQ(value.items.size(), 100000u);
    EXPECT_EQ(find(value.items[99999], "i")->numberValue, 99999.0);

    // A long run of digits is one number, read in one pass.
    ASSERT_TRUE(parseDocument("[" + std::string(1u << 20, '7') + "]", value));
    // About a million digits lie far beyond the range of a double, so the value is infinite and
    // passes this check.
    EXPECT_GT(value.items[0].numberValue, 1e300);
}

// The tree is bounded by its number of values, well above what the largest
// valid manifest needs: exactly the budget parses, one more value fails, and
// 16 MiB of zeros fail cleanly (and quickly) instead of costing a gigabyte.
TEST(JsonReader, TreeIsBoundedByTheNodeBudget) {
    // An array of `count` zeros holds count + 1 values, because the array itself counts;
    // zeros(kJsonMaxNodes - 1) therefore uses the budget exactly.
    auto zeros = [](size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
        return text + "]";
    };
    // Each zero costs two bytes with its comma or bracket, so the loop ends at 8,388,607 zeros and
    // the finished text is one byte short of 16 MiB.
    std::string flood = "[0";
    while (flood.size() < (size_t{16} << 20) - 2) flood += ",0";
    flood += "]";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // In the object cases the object and the array take one value each, which leaves budget - 2
    // for the zeros. The extra member "b" adds one value and tips the count over; keys themselves
    // are not counted.
    const Case cases[] = {
        {"the array and budget - 1 zeros", zeros(kJsonMaxNodes - 1), true},
        {"one value more", zeros(kJsonMaxNodes), false},
        {"objects count their values", "{\"a\":" + zeros(kJsonMaxNodes - 2) + "}", true},
        {"one member value more", "{\"b\":0,\"a\":" + zeros(kJsonMaxNodes - 2) + "}", false},
        {"16 MiB of zeros", flood, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue value;
        EXPECT_EQ(parseDocument(c.text, value), c.accepted);
    }
}

// Every array and object is sized exactly once, before it fills: a growing
// vector would double the tree's peak memory. Strings holding brackets,
// commas and escaped quotes must not change the counts.
TEST(JsonReader, ContainersAreSizedExactly) {
    // The strings are traps for anything that counts elements by scanning ahead: separators and
    // brackets inside quotes, an escaped quote, and "d\\", whose last quote really closes the
    // string because the backslash before it is itself escaped.
    const std::string text = R"([["a,]\"[{", [1, 2, {}], {"k,}": [3], "l": []}], {"m": [0, 0, 0]}, 7, "d\\", [8]])";
    JsonValue value;
    ASSERT_TRUE(parseDocument(text, value));
    // An explicit stack walks the whole tree. The pointers stay valid because value is not changed
    // during the walk.
    std::vector<const JsonValue*> pending{&value};
    // The document has 20 values, so 64 is ample; the cap only keeps a wrongly built tree from
    // making the walk run on.
    for (size_t seen = 0; !pending.empty() && seen < 64; ++seen) {
        const JsonValue* node = pending.back();
        pending.pop_back();
        // Scalars pass as well, with both vectors empty and without capacity.
        EXPECT_EQ(node->items.capacity(), node->items.size());
        EXPECT_EQ(node->members.capacity(), node->members.size());
        for (const JsonValue& item : node->items) pending.push_back(&item);
        for (const JsonMember& member : node->members) pending.push_back(&member.value);
    }
    // An empty stack proves that the cap did not cut the walk short.
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(value.items.size(), 5u);
    EXPECT_EQ(value.items[3].stringValue, "d\\");
    EXPECT_EQ(value.items[0].items[0].stringValue, "a,]\"[{");
}

}  // namespace

}  // namespace ondrel
