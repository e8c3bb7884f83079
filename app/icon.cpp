#include "app/icon.h"

#include <cstddef>

#include "ui/monogram.h"

IconPixels buildIconPixels() {
    IconPixels pixels{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const char cell = kMonogram[y / 4][x / 4];
            uint8_t rgb[3] = {10, 10, 10};
            if (cell == 'C') {
                rgb[0] = 0, rgb[1] = 255, rgb[2] = 204;
            } else if (cell == 'P') {
                rgb[0] = 255, rgb[1] = 0, rgb[2] = 85;
            }
            uint8_t* p = &pixels[static_cast<size_t>((y * kIconSize + x) * 4)];
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    }
    return pixels;
}

float contentScale(float xScale, float yScale) {
    float scale = xScale;
    if (yScale > scale) scale = yScale;
    return scale > 1.0f ? scale : 1.0f;
}
