/* The art image is PNG only: build stb_image with just that decoder. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
