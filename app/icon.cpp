/*
 * Paints the monogram into RGBA bytes, copies it into the fixed-size icon, and picks one scale
 * from two axes.
 */
#include "app/icon.h"

#include <algorithm>
#include <cstddef>

#include "ui/monogram.h"

namespace ondrel {

std::vector<uint8_t> monogramPixels(int size) {
    if (size <= 0 || size % 8 != 0) return {};
    const int cellSize = size / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // At size 32 a cell is 4 pixels wide, so x = 13, y = 5 reads row 1, column 3, and its
            // bytes start at (5 * 32 + 13) * 4 = 692.
            const char cell = kMonogram[y / cellSize][x / cellSize];
            uint8_t rgb[3] = {10, 10, 10};
            if (cell == 'C') {
                rgb[0] = 0, rgb[1] = 255, rgb[2] = 204;
            } else if (cell == 'P') {
                rgb[0] = 255, rgb[1] = 0, rgb[2] = 85;
            }
            uint8_t* p = &pixels[static_cast<size_t>((y * size + x) * 4)];
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    }
    return pixels;
}

IconPixels buildIconPixels() {
    const std::vector<uint8_t> drawn = monogramPixels(kIconSize);
    IconPixels pixels{};
    // The copy has no bounds check: kIconSize must stay a multiple of 8, or the icon comes out all
    // zero.
    std::copy(drawn.begin(), drawn.end(), pixels.begin());
    return pixels;
}

float contentScale(float xScale, float yScale) {
    float scale = xScale;
    if (yScale > scale) scale = yScale;
    return scale > 1.0f ? scale : 1.0f;
}

}  // namespace ondrel
