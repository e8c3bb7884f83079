// Build-time tool: writes the monogram icon as a PNG of the given size, drawn
// from the same cells as the window icon.
//
//   ondrel-icon-png SIZE OUTPUT.png     (SIZE a multiple of 8)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/icon.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE OUTPUT.png\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    const std::vector<uint8_t> pixels =
        (*end == '\0' && size > 0 && size <= 4096) ? monogramPixels(static_cast<int>(size)) : std::vector<uint8_t>{};
    if (pixels.empty()) {
        std::fprintf(stderr, "%s: the size must be a multiple of 8 up to 4096, not %s\n", argv[0], argv[1]);
        return 2;
    }
    const int side = static_cast<int>(size);
    if (!stbi_write_png(argv[2], side, side, 4, pixels.data(), side * 4)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
