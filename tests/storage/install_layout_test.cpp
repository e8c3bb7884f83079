#include "storage/install_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstallLayout, GameDirIsTheSlugUnderTheInstallFolder) {
    EXPECT_EQ(gameDir("/home/u/Games", "my-game_2"), std::filesystem::path("/home/u/Games/my-game_2"));
    EXPECT_EQ(gameDir("relative", "g"), std::filesystem::path("relative/g"));
}

// In the order the rule tests them.
TEST(InstallLayout, SafeRelativePathRule) {
    struct Case {
        std::string path;
        bool safe;
    };
    const Case cases[] = {
        // 1. length
        {"", false},
        {std::string(400, 'a'), true},
        {std::string(401, 'a'), false},
        {std::string(199, 'a') + "/" + std::string(200, 'b'), true},
        // 2. slashes at the ends
        {"/a", false},
        {"a/", false},
        {"/", false},
        // 3. the top-level digest cache only
        {".ondrel_state", false},
        {"data/.ondrel_state", true},
        {".ondrel_state/x", true},
        {".ondrel_statex", true},
        // 4. partial files
        {".part", true},
        {"a.part", false},
        {"dir/.part", false},
        {".ondrel_state.part", false},  // so a save's temporary file never collides with a game file
        {"a.partx", true},
        {"a.PART", true},
        // 5.1 empty and dot components
        {"a//b", false},
        {".", false},
        {"..", false},
        {"./a", false},
        {"a/./b", false},
        {"../a", false},
        {"a/..", false},
        {"...", false},  // ends in a dot
        {".hidden", true},
        {"a/.b/c", true},
        // 5.2 bytes
        {"a\\b", false},
        {"\\", false},
        {"Игры/сохранения/файл.dat", true},
        {std::string("a\xff\x80"), true},
        {"a b/c d.txt", true},
        {"~/x", true},
        // 5.3 component ends
        {"a./b", false},
        {"a/b.", false},
        {"a /b", false},
        {"a/b ", false},
        {" a/b", true},
        {"a/b.c", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
    }
}

TEST(InstallLayout, EveryForbiddenByteIsRejectedAnywhere) {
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
