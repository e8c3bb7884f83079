#pragma once
// The colour palette shared by every drawing function (8-bit RGBA).
#include <imgui.h>

namespace ondrel {

namespace palette {
constexpr ImU32 rgba(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}
// The same colour with its alpha channel replaced.
constexpr ImU32 withAlpha(ImU32 colour, int a) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
}

constexpr ImU32 accent = rgba(0, 255, 204);
constexpr ImU32 accentHover = rgba(51, 255, 214);
constexpr ImU32 accentShadow = rgba(0, 117, 94);
constexpr ImU32 accentInk = rgba(3, 26, 20);
constexpr ImU32 alert = rgba(255, 0, 85);
constexpr ImU32 alertText = rgba(255, 122, 162);
constexpr ImU32 text = rgba(236, 239, 243);
constexpr ImU32 secondaryText = rgba(176, 184, 196);
constexpr ImU32 mutedText = rgba(125, 134, 149);
constexpr ImU32 outline = rgba(52, 59, 71);
constexpr ImU32 well = rgba(10, 10, 10);
constexpr ImU32 separator = rgba(37, 42, 51);
}  // namespace palette

}  // namespace ondrel
