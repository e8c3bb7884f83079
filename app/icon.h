#pragma once
// The window icon and the content-scale rule, kept apart from the frame loop
// so that they can be checked without a display.
#include <array>
#include <cstdint>
#include <vector>

namespace ondrel {

constexpr int kIconSize = 32;
using IconPixels = std::array<uint8_t, kIconSize * kIconSize * 4>;

// size x size RGBA, rows top to bottom, every monogram cell a square block of
// size / 8 pixels, so the picture stays sharp at every size. Empty when size
// is not a positive multiple of 8.
std::vector<uint8_t> monogramPixels(int size);
// The 32x32 window icon: monogramPixels(kIconSize).
IconPixels buildIconPixels();
// max(1, x, y): fonts are baked for the larger of the two axes.
float contentScale(float xScale, float yScale);

}  // namespace ondrel
