#pragma once
// The window icon and the content-scale rule, kept apart from the frame loop
// so that they can be checked without a display.
#include <array>
#include <cstdint>

constexpr int kIconSize = 32;
using IconPixels = std::array<uint8_t, kIconSize * kIconSize * 4>;

// 32x32 RGBA, rows top to bottom, every monogram cell a 4x4 block.
IconPixels buildIconPixels();
// max(1, x, y): fonts are baked for the larger of the two axes.
float contentScale(float xScale, float yScale);
