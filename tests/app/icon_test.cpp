/*
 * Checks the RGBA buffers built from the 8x8 character grid kMonogram, and the scale factor picked
 * from a monitor's two axes. The checks build on each other: the window icon is compared with the
 * grid, then the other sizes are compared with that icon, so a wrong icon can fail both. The
 * grid's own shape and alphabet are tested separately, because the pixel checks take them for
 * granted.
 */
#include <gtest/gtest.h>

#include "app/icon.h"
#include "ui/monogram.h"

namespace ondrel {

TEST(Icon, EveryBlockIsOneCellColourAndOpaque) {
    const IconPixels pixels = buildIconPixels();
    for (int cy = 0; cy < 8; ++cy) {
        for (int cx = 0; cx < 8; ++cx) {
            const char cell = kMonogram[cy][cx];
            const uint8_t* first = &pixels[static_cast<size_t>(((cy * 4) * kIconSize + cx * 4) * 4)];
            const bool known = (first[0] == 0 && first[1] == 255 && first[2] == 204) ||
                               (first[0] == 255 && first[1] == 0 && first[2] == 85) ||
                               (first[0] == 10 && first[1] == 10 && first[2] == 10);
            EXPECT_TRUE(known) << "cell " << cx << "," << cy;
            // Comparing red alone is enough: the three allowed colours have different reds (0,
            // 255, 10), and the check above ties green and blue to them. Any character other than
            // C or P counts as the dark cell here.
            const uint8_t expectedRed = cell == 'C' ? 0 : cell == 'P' ? 255 : 10;
            EXPECT_EQ(first[0], expectedRed) << "cell " << cx << "," << cy;
            for (int y = cy * 4; y < cy * 4 + 4; ++y) {
                for (int x = cx * 4; x < cx * 4 + 4; ++x) {
                    const uint8_t* p = &pixels[static_cast<size_t>((y * kIconSize + x) * 4)];
                    EXPECT_EQ(p[0], first[0]);
                    EXPECT_EQ(p[1], first[1]);
                    EXPECT_EQ(p[2], first[2]);
                    EXPECT_EQ(p[3], 255);
                }
            }
        }
    }
}

// Every packaged icon size is the 32x32 window icon scaled by whole blocks:
// each pixel has the colour of the window icon's pixel at the same place.
TEST(Icon, EverySizeIsTheWindowIconScaledByWholeBlocks) {
    const IconPixels icon = buildIconPixels();
    for (const int size : {8, 16, 24, 32, 48, 64, 128, 256}) {
        const std::vector<uint8_t> pixels = monogramPixels(size);
        // Stops the test on a wrong size, since the loops below would read past the end of a short
        // buffer.
        ASSERT_EQ(pixels.size(), static_cast<size_t>(size * size * 4)) << size;
        int wrong = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = &pixels[static_cast<size_t>((y * size + x) * 4)];
                // Multiplying before the integer division keeps the cell number: at size 24, x = 7
                // gives 56 / 24 = 2, so pixel 8 of the icon.
                const int ix = x * 8 / size * 4, iy = y * 8 / size * 4;  // the cell's first pixel at 32
                const uint8_t* q = &icon[static_cast<size_t>((iy * kIconSize + ix) * 4)];
                if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || p[3] != 255) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "size " << size;
    }
    // Sizes that are not a positive multiple of 8 have no whole-pixel cells and must give an empty
    // buffer.
    for (const int size : {0, -8, 12, 20, 33}) {
        EXPECT_TRUE(monogramPixels(size).empty()) << size;
    }
}

TEST(Icon, MonogramUsesAllThreeCells) {
    std::string all;
    for (const char* row : kMonogram) {
        ASSERT_EQ(std::string(row).size(), 8u);
        all += row;
    }
    EXPECT_NE(all.find('C'), std::string::npos);
    EXPECT_NE(all.find('P'), std::string::npos);
    EXPECT_NE(all.find('.'), std::string::npos);
    // A stray character would pass as a dark cell in the pixel tests, so it is caught here.
    EXPECT_EQ(all.find_first_not_of("CP."), std::string::npos);
}

TEST(ContentScale, LargerAxisAndAtLeastOne) {
    struct Case {
        float x, y, expected;
    };
    // The result is the largest of x, y and 1: 0.8 and 0.9 give 1, while -1 and 1.75 give 1.75.
    const Case cases[] = {
        {1.25f, 1.5f, 1.5f}, {1.5f, 1.25f, 1.5f}, {0.8f, 0.9f, 1.0f},    {0.0f, 0.0f, 1.0f},
        {2.0f, 2.0f, 2.0f},  {1.0f, 1.0f, 1.0f},  {-1.0f, 1.75f, 1.75f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(contentScale(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

}  // namespace ondrel
