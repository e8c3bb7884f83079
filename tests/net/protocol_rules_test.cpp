// The rules the launcher and the publisher share: the slug and every path a
// manifest may name.
#include "net/protocol_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ondrel {

namespace {

const char* verdictName(PathVerdict v) {
    switch (v) {
    case PathVerdict::Safe:
        return "Safe";
    case PathVerdict::Malformed:
        return "Malformed";
    case PathVerdict::TooLong:
        return "TooLong";
    case PathVerdict::NameTooLong:
        return "NameTooLong";
    case PathVerdict::BadCharacters:
        return "BadCharacters";
    case PathVerdict::PartialName:
        return "PartialName";
    case PathVerdict::ReservedName:
        return "ReservedName";
    }
    return "?";
}

}  // namespace

void PrintTo(PathVerdict v, std::ostream* os) {
    *os << verdictName(v);
}

namespace {

TEST(ProtocolRules, Slug) {
    struct Case {
        std::string slug;
        bool valid;
    };
    const Case cases[] = {
        {"my-game_2", true},
        {std::string(64, 's'), true},
        {std::string(65, 's'), false},
        {"", false},
        {"a.b", false},
        {"a b", false},
        {"a/b", false},
        {"игра", false},
        {std::string("a\0", 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidSlug(c.slug), c.valid) << '"' << c.slug << '"';
}

// In the order the rule tests them.
TEST(ProtocolRules, RelativePathRule) {
    using V = PathVerdict;
    const std::string cyrillic125 = [] {
        std::string s;
        for (int i = 0; i < 125; ++i) s += "ж";  // two bytes each
        return s;
    }();
    struct Case {
        std::string path;
        PathVerdict verdict;
    };
    const Case cases[] = {
        // 1. empty, slashes at the ends, empty and dot components
        {"", V::Malformed},
        {"/a", V::Malformed},
        {"a/", V::Malformed},
        {"/", V::Malformed},
        {"a//b", V::Malformed},
        {".", V::Malformed},
        {"..", V::Malformed},
        {"./a", V::Malformed},
        {"a/./b", V::Malformed},
        {"../a", V::Malformed},
        {"a/..", V::Malformed},
        // 2. the whole path: at most 400 bytes
        {std::string(150, 'a') + "/" + std::string(249, 'b'), V::Safe},
        {std::string(150, 'a') + "/" + std::string(250, 'b'), V::TooLong},
        {std::string(401, 'a'), V::TooLong},
        {std::string(199, 'a') + "/" + std::string(200, 'b'), V::Safe},
        // 3. one name: at most 250 bytes, so that name + ".part" fits in 255
        {std::string(250, 'n'), V::Safe},
        {std::string(251, 'n'), V::NameTooLong},
        {std::string(252, 'n'), V::NameTooLong},
        {"dir/" + std::string(252, 'n'), V::NameTooLong},
        {std::string(252, 'd') + "/file", V::NameTooLong},
        {cyrillic125, V::Safe},  // bytes count, not letters
        {cyrillic125 + "ж", V::NameTooLong},
        // 4. bytes
        {"a\\b", V::BadCharacters},
        {"\\", V::BadCharacters},
        {"Игры/сохранения/файл.dat", V::Safe},
        {std::string("a\xff\x80"), V::Safe},
        {"a b/c d.txt", V::Safe},
        {"~/x", V::Safe},
        // 5. name ends
        {"...", V::BadCharacters},
        {"a./b", V::BadCharacters},
        {"a/b.", V::BadCharacters},
        {"a /b", V::BadCharacters},
        {"a/b ", V::BadCharacters},
        {" a/b", V::Safe},
        {"a/b.c", V::Safe},
        {".hidden", V::Safe},
        {"a/.b/c", V::Safe},
        // 6. partial files: no name ending in ".part", folders included
        {"a.part", V::PartialName},
        {"a/b.part", V::PartialName},
        {"x.part/y", V::PartialName},
        {"a/b.part/c", V::PartialName},
        {".ondrel_state.part", V::PartialName},  // so a save's temporary file never collides with a game file
        {".part", V::Safe},                      // the partial name of no file
        {"dir/.part", V::Safe},
        {"a.partx", V::Safe},
        {"a.PART", V::Safe},
        // 7. the launcher's own records (digest cache, accepted releases):
        // their names at the top, as a file or a folder
        {".ondrel_state", V::ReservedName},
        {".ondrel_state/x", V::ReservedName},
        {".ondrel_state/.ondrel_state", V::ReservedName},
        {"data/.ondrel_state", V::Safe},
        {"sub/.ondrel_state/x", V::Safe},
        {".ondrel_statex", V::Safe},
        {".ondrel_release", V::ReservedName},
        {".ondrel_release/x", V::ReservedName},
        {"data/.ondrel_release", V::Safe},
        {".ondrel_release.part", V::PartialName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkRelativePath(c.path), c.verdict) << '"' << c.path << '"';
        EXPECT_EQ(isSafeRelativePath(c.path), c.verdict == PathVerdict::Safe) << '"' << c.path << '"';
    }
}

TEST(ProtocolRules, EveryForbiddenByteIsRejectedAnywhere) {
    std::string forbidden = "\"*:<>?\\|";
    for (int b = 0; b < 32; ++b) forbidden += static_cast<char>(b);
    forbidden += '\x7f';
    for (const char c : forbidden) {
        const std::string bad(1, c);
        EXPECT_FALSE(isSafeRelativePath(bad)) << int(static_cast<unsigned char>(c));
        EXPECT_FALSE(isSafeRelativePath("dir/a" + bad + "b")) << int(static_cast<unsigned char>(c));
        EXPECT_FALSE(isSafeRelativePath("a" + bad + "b/file")) << int(static_cast<unsigned char>(c));
    }
    for (int b = 32; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (forbidden.find(c) != std::string::npos || c == '/' || c == '.' || c == ' ') continue;
        EXPECT_TRUE(isSafeRelativePath(std::string("a") + c + "b")) << b;
    }
}

}  // namespace

}  // namespace ondrel
