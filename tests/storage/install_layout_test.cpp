/*
 * Checks that a game's folder is the install folder joined with the slug, for absolute and
 * relative install folders.
 */
#include "storage/install_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {

namespace {

TEST(InstallLayout, GameDirIsTheSlugUnderTheInstallFolder) {
    EXPECT_EQ(gameDir("/home/u/Games", "my-game_2"), std::filesystem::path("/home/u/Games/my-game_2"));
    EXPECT_EQ(gameDir("relative", "g"), std::filesystem::path("relative/g"));
}

}  // namespace

}  // namespace ondrel
