/*
 * Checks the icon pixels against the 8 by 8 monogram, then the monogram's own letters, then the
 * rule that turns two axis scales into one. The pixel test reads buildIconPixels and kMonogram
 * side by side, so a block in the wrong place shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include "app/icon.h"
#include "ui/monogram.h"

TEST(Icon, EveryBlockIsOneCellColourAndOpaque) {
    const IconPixels pixels = buildIconPixels();
    for (int cy = 0; cy < 8; ++cy) {
        for (int cx = 0; cx < 8; ++cx) {
            const char cell = kMonogram[cy][cx];
            // Top-left pixel of the cell's 4 by 4 block, at four bytes a pixel: cell 1,2 starts at
            // pixel x 4, y 8.
            const uint8_t* first = &pixels[static_cast<size_t>(((cy * 4) * kIconSize + cx * 4) * 4)];
            const bool known = (first[0] == 0 && first[1] == 255 && first[2] == 204) ||
                               (first[0] == 255 && first[1] == 0 && first[2] == 85) ||
                               (first[0] == 10 && first[1] == 10 && first[2] == 10);
            EXPECT_TRUE(known) << "cell " << cx << "," << cy;
            // Red alone separates the three colours (0, 255 and 10), so together with the check
            // above it settles the whole colour.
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

TEST(Icon, MonogramUsesAllThreeCells) {
    std::string all;
    for (const char* row : kMonogram) {
        ASSERT_EQ(std::string(row).size(), 8u);
        all += row;
    }
    EXPECT_NE(all.find('C'), std::string::npos);
    EXPECT_NE(all.find('P'), std::string::npos);
    EXPECT_NE(all.find('.'), std::string::npos);
    EXPECT_EQ(all.find_first_not_of("CP."), std::string::npos);
}

// The larger axis wins, but never below one: 0.8 and 0.9 give 1, while -1 and 1.75 give 1.75.
TEST(ContentScale, LargerAxisAndAtLeastOne) {
    struct Case {
        float x, y, expected;
    };
    const Case cases[] = {
        {1.25f, 1.5f, 1.5f}, {1.5f, 1.25f, 1.5f}, {0.8f, 0.9f, 1.0f}, {0.0f, 0.0f, 1.0f},
        {2.0f, 2.0f, 2.0f},  {1.0f, 1.0f, 1.0f},  {-1.0f, 1.75f, 1.75f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(contentScale(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}
