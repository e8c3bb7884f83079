#pragma once

namespace ondrel {

// The 8x8 monogram of the product's first letter: "C" main strokes, "P"
// accent strokes, "." ground. The window icon and the logo both use it.
inline constexpr const char* kMonogram[8] = {
    "..CCCC..", ".CCPPCC.", "CCP..PCC", "CC....CC", "CC....CC", "CCP..PCC", ".CCPPCC.", "..CCCC..",
};

}  // namespace ondrel
