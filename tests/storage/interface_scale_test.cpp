// The interface scale setting in config.ini: "auto" or one of the listed
// percentages; anything else (a file from before the setting, a value edited
// by hand) follows the screen.
#include <gtest/gtest.h>

#include <string>

#include "storage/settings.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

// Points HOME at a temporary folder and clears the variables that could lead elsewhere, so the
// user's own settings are neither read nor written. home must stay declared before homeEnv, which
// takes its path during construction.
class InterfaceScaleSetting : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};

    std::filesystem::path configFile() const { return home.path() / ".config/OndrelLauncher/config.ini"; }
    int loaded() const {
        Settings settings;
        loadSettings(settings);
        return settings.interfaceScale;
    }
};

TEST_F(InterfaceScaleSetting, ReadsListedPercentagesAndFollowsTheScreenOtherwise) {
    struct Case {
        std::string file;
        int scale;
    };
    // Blanks and a CR around the value are dropped, but what remains must be a listed number as a
    // whole, so "150 %" is refused. The last line decides even when it is bad: 200 followed by
    // "huge" gives auto, not 200.
    const Case cases[] = {
        {"", kAutoInterfaceScale},
        {"ui_scale=auto\n", kAutoInterfaceScale},
        {"ui_scale=100\n", 100},
        {"ui_scale=125\n", 125},
        {"ui_scale= 150 \r\n", 150},
        {"ui_scale=200\n", 200},
        {"ui_scale=175\n", kAutoInterfaceScale},
        {"ui_scale=300\n", kAutoInterfaceScale},
        {"ui_scale=0\n", kAutoInterfaceScale},
        {"ui_scale=-100\n", kAutoInterfaceScale},
        {"ui_scale=150 %\n", kAutoInterfaceScale},
        {"ui_scale=1.5\n", kAutoInterfaceScale},
        {"ui_scale=99999999999999999999\n", kAutoInterfaceScale},
        {"ui_scale=200\nui_scale=huge\n", kAutoInterfaceScale},
        {"ui_scale=huge\nui_scale=125\n", 125},
        {"UI_SCALE=200\n", kAutoInterfaceScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The other setting in front makes the empty case a file that exists but lacks ui_scale.
        writeFile(configFile(), "install=/games\n" + c.file);
        EXPECT_EQ(loaded(), c.scale);
    }
}

TEST_F(InterfaceScaleSetting, SavedAndReadBack) {
    // Auto comes last, so it must overwrite a saved percentage and is what the file holds for the
    // check after the loop.
    for (const int scale : {125, 200, 100, kAutoInterfaceScale}) {
        Settings settings;
        loadSettings(settings);
        settings.interfaceScale = scale;
        ASSERT_TRUE(saveSettings(settings));
        EXPECT_EQ(loaded(), scale);
    }
    EXPECT_NE(readFile(configFile()).find("\nui_scale=auto\n"), std::string::npos);
}

TEST_F(InterfaceScaleSetting, AnUnlistedValueIsSavedAsAuto) {
    Settings settings;
    loadSettings(settings);
    settings.interfaceScale = 175;
    ASSERT_TRUE(saveSettings(settings));
    // Looks at the file itself, because loading would turn a written 175 into auto as well.
    EXPECT_NE(readFile(configFile()).find("\nui_scale=auto\n"), std::string::npos);
    EXPECT_EQ(loaded(), kAutoInterfaceScale);
}

}  // namespace

}  // namespace ondrel
