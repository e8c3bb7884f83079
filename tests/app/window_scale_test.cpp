// The interface scale the window opens and changes to: the setting, or the
// screen's content scale for "Авто", lowered to the largest listed scale that
// fits the monitor's work area when the window would not fit.
#include <gtest/gtest.h>

#include "app/window_scale.h"
#include "storage/settings.h"
#include "ui/layout.h"

namespace ondrel {

namespace {

// Each row goes through chooseWindowScale once for the expected scale and once more for the window
// built from it, so a row must agree both with its own number and with the layout's size.
TEST(WindowScale, TheSettingOrTheScreenWithinTheWorkArea) {
    // Zero width and height stand for a work area that could not be learned; no limit applies
    // then.
    const WorkArea unknown{};
    const WorkArea uhd{.width = 3840, .height = 2160 - 48};
    const WorkArea fullHd{.width = 1920, .height = 1080 - 40};
    // At 125 % the window is 1225 × 750 and fits; at 150 % it is 1470 × 900 and does not.
    const WorkArea small{.width = 1280, .height = 800};
    // Smaller than the unscaled 980 × 600 window, so no scale fits and the result stays at the
    // floor of 1.
    const WorkArea tiny{.width = 800, .height = 480};
    struct Case {
        const char* name;
        int setting;
        float screen;
        WorkArea area;
        float scale;
    };
    const Case cases[] = {
        {"auto follows the screen", kAutoInterfaceScale, 2.0f, uhd, 2.0f},
        {"auto on an ordinary screen", kAutoInterfaceScale, 1.0f, fullHd, 1.0f},
        {"auto keeps a scale between the listed ones", kAutoInterfaceScale, 1.75f, uhd, 1.75f},
        {"auto never goes below 1", kAutoInterfaceScale, 0.5f, fullHd, 1.0f},
        {"a chosen scale wins over the screen's", 150, 2.0f, uhd, 1.5f},
        {"a chosen scale on a screen that hides its scale", 200, 1.0f, uhd, 2.0f},
        {"100 % on a HiDPI screen", 100, 2.0f, uhd, 1.0f},
        // 1960 × 1200 does not fit 1920 × 1040: the largest that does is 150 %.
        {"too large for the work area", 200, 1.0f, fullHd, 1.5f},
        {"auto too large for the work area", kAutoInterfaceScale, 2.0f, fullHd, 1.5f},
        {"1280 × 800 takes 125 %", kAutoInterfaceScale, 2.0f, small, 1.25f},
        {"1280 × 800 takes 125 % for 150 % too", 150, 1.0f, small, 1.25f},
        {"an unlisted scale that does not fit: the largest listed below it", kAutoInterfaceScale, 1.4f, small, 1.25f},
        {"nothing fits: 100 %", 200, 1.0f, tiny, 1.0f},
        {"an unknown work area fits anything", 200, 1.0f, unknown, 2.0f},
        {"an unlisted setting follows the screen", 175, 2.0f, uhd, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(chooseWindowScale(c.setting, c.screen, c.area), c.scale) << c.name;
        const ImVec2 window = Scaled{chooseWindowScale(c.setting, c.screen, c.area)}.window();
        // Two kinds of row have no fit to check: an unknown area has width 0, and scale 1 is
        // returned even where the window overflows, as on the tiny area.
        if (c.area.width > 0 && c.scale > 1.0f) {
            EXPECT_LE(window.x, static_cast<float>(c.area.width)) << c.name;
            EXPECT_LE(window.y, static_cast<float>(c.area.height)) << c.name;
        }
    }
}

// Exact comparison works here because these scales and their products, such as 980 × 1.25 = 1225,
// have exact float values.
TEST(WindowScale, TheWindowIsTheLayoutTimesTheScale) {
    EXPECT_EQ(Scaled{1.0f}.window().x, 980.0f);
    EXPECT_EQ(Scaled{1.0f}.window().y, 600.0f);
    EXPECT_EQ(Scaled{2.0f}.window().x, 1960.0f);
    EXPECT_EQ(Scaled{2.0f}.window().y, 1200.0f);
    EXPECT_EQ(Scaled{1.25f}.window().x, 1225.0f);
    EXPECT_EQ(Scaled{1.25f}.window().y, 750.0f);
}

}  // namespace

}  // namespace ondrel
