// The asset folder of an executable: beside it first, then the share folder
// of an installation, on real folders in a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "ui/asset_dirs.h"

namespace ondrel {

namespace fs = std::filesystem;

TEST(AssetDir, BesideTheExecutableFirstThenTheShareFolder) {
    struct Case {
        const char* name;
        bool beside;        // bin/assets is a folder
        bool besideIsFile;  // bin/assets is a plain file
        bool installed;     // share/ondrel-launcher/assets is a folder
        const char* expected;
    };
    const Case cases[] = {
        {"both", true, false, true, "bin/assets"},
        {"only beside", true, false, false, "bin/assets"},
        {"only installed", false, false, true, "share/ondrel-launcher/assets"},
        {"a file named assets beside", false, true, true, "share/ondrel-launcher/assets"},
        {"neither", false, false, false, "bin/assets"},
    };
    for (const Case& c : cases) {
        TempDir tree;
        fs::create_directories(tree / "bin");
        if (c.beside) fs::create_directories(tree / "bin/assets");
        if (c.besideIsFile) writeFile(tree / "bin/assets", "not a folder");
        if (c.installed) fs::create_directories(tree / "share/ondrel-launcher/assets");
        EXPECT_EQ(findAssetDir(tree / "bin"), tree.path() / c.expected) << c.name;
    }
}

TEST(AssetDir, ShareFolderIsFoundFromAnExecutableFolderGivenWithATrailingSlash) {
    TempDir tree;
    fs::create_directories(tree / "usr/bin");
    fs::create_directories(tree / "usr/share/ondrel-launcher/assets");
    writeFile(tree / "share/ondrel-launcher/assets/art.png", "a decoy one level too high");
    EXPECT_EQ(findAssetDir(tree.path() / "usr/bin/"), tree.path() / "usr/share/ondrel-launcher/assets");
}

}  // namespace ondrel
