/*
 * Decodes image files to RGBA, uploads them as OpenGL textures and decides which file the art
 * column shows. ArtImage::follow() turns a slug into a key and a path, and show() reloads only
 * when the key or column size differs from the stored one. Loading goes through decodeRgba(), then
 * resampleCover() for images larger than the column, then upload(). The texture name is held in
 * texture_, and has to be deleted before a load overwrites it. Calls that create or delete
 * textures need a current OpenGL context.
 */
#include <GL/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "ui/art.h"
#include "ui/asset_dirs.h"

namespace ondrel {

namespace {

// Pixels from stb_image must go back through stbi_image_free, so the unique_ptr carries this
// deleter.
struct FreeImage {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using ImagePixels = std::unique_ptr<stbi_uc, FreeImage>;

struct Image {
    ImagePixels pixels;
    int width = 0;
    int height = 0;
};

// Null pixels are the one sign of failure: a file that can't be opened, can't be decoded or has no
// size gives an empty Image.
Image decodeRgba(const std::string& path) {
    Image image;
    // "e": close-on-exec, so a game started meanwhile never inherits it.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return image;
    int channels = 0;
    // The final 4 makes stb_image deliver four bytes per pixel whatever the file holds; `channels`
    // only receives the file's own count.
    image.pixels.reset(stbi_load_from_file(file, &image.width, &image.height, &channels, 4));
    std::fclose(file);
    if (!image.pixels || image.width <= 0 || image.height <= 0) return Image{};
    return image;
}

bool upload(const uint8_t* rgba, int width, int height, Texture& out) {
    GLuint name = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are uploaded, and OpenGL's default minifying filter needs them: without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    out.glName = name;
    out.width = width;
    out.height = height;
    return true;
}

// Where linear filtering reads along one axis for each of `count` pixels:
// the two texels and the weight of the second.
struct Tap {
    int first;
    int second;
    float weight;
};

// Pixel centres from..to are mapped onto texel centres, hence both halves. With 100 pixels, from
// -50 to 150 and 400 texels, pixel 0 gives u = 0.2525 and t = 100.5: texels 100 and 101, weight
// 0.5. Clamping repeats the border texel, as GL_CLAMP_TO_EDGE does.
std::vector<Tap> taps(int count, float from, float to, int texels) {
    std::vector<Tap> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float u = (static_cast<float>(i) + 0.5f - from) / (to - from);
        const float t = u * static_cast<float>(texels) - 0.5f;
        const float base = std::floor(t);
        const int k = static_cast<int>(base);
        out[static_cast<size_t>(i)] = {std::clamp(k, 0, texels - 1), std::clamp(k + 1, 0, texels - 1), t - base};
    }
    return out;
}

// The error_code overload keeps a failed lookup from throwing into the frame loop.
bool pathExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

}  // namespace

ImageRect coverFit(float columnWidth, float height, int imageWidth, int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return {ImVec2(0, 0), ImVec2(columnWidth, height)};
    const float w = static_cast<float>(imageWidth);
    const float h = static_cast<float>(imageHeight);
    // The larger ratio covers both axes. A 400x200 image in a 100x100 column has ratios 0.5 and
    // 0.25, so it becomes 200x100 and runs from x = -50 to 150.
    const float s = std::fmax(height / h, columnWidth / w);
    const ImVec2 min((columnWidth - w * s) * 0.5f, (height - h * s) * 0.5f);
    return {min, ImVec2(min.x + w * s, min.y + h * s)};
}

// Expects tightly packed rows of width * 4 bytes and positive sizes. Each axis is worked out once
// in taps(), then every output pixel blends four texels: along x in two rows, then along y between
// them.
std::vector<uint8_t> resampleCover(const uint8_t* rgba, int width, int height, int columnWidth, int columnHeight) {
    const ImageRect r = coverFit(static_cast<float>(columnWidth), static_cast<float>(columnHeight), width, height);
    const std::vector<Tap> xs = taps(columnWidth, r.min.x, r.max.x, width);
    const std::vector<Tap> ys = taps(columnHeight, r.min.y, r.max.y, height);
    std::vector<uint8_t> out(static_cast<size_t>(columnWidth) * static_cast<size_t>(columnHeight) * 4);
    uint8_t* to = out.data();
    for (const Tap& y : ys) {
        const uint8_t* rowA = rgba + static_cast<size_t>(y.first) * static_cast<size_t>(width) * 4;
        const uint8_t* rowB = rgba + static_cast<size_t>(y.second) * static_cast<size_t>(width) * 4;
        for (const Tap& x : xs) {
            for (int c = 0; c < 4; ++c) {
                const float top = rowA[x.first * 4 + c] + x.weight * (rowA[x.second * 4 + c] - rowA[x.first * 4 + c]);
                const float bottom =
                    rowB[x.first * 4 + c] + x.weight * (rowB[x.second * 4 + c] - rowB[x.first * 4 + c]);
                *to++ = static_cast<uint8_t>(std::lround(top + y.weight * (bottom - top)));
            }
        }
    }
    return out;
}

// Overwrites `out` without deleting the texture it names, so the caller deletes that first; on
// failure `out` stays empty.
bool loadTextureFromFile(const std::string& path, Texture& out) {
    out = Texture{};
    const Image image = decodeRgba(path);
    return image.pixels && upload(image.pixels.get(), image.width, image.height, out);
}

bool loadArtTexture(const std::string& path, int columnWidth, int columnHeight, Texture& out) {
    out = Texture{};
    const Image image = decodeRgba(path);
    if (!image.pixels) return false;
    // An image with more pixels than the column shows keeps only what is shown.
    if (columnWidth > 0 && columnHeight > 0 &&
        static_cast<int64_t>(image.width) * image.height > static_cast<int64_t>(columnWidth) * columnHeight) {
        // The comparison is by area: 400x200 is 80000 pixels against 10000 for a 100x100 column,
        // so the texture takes the column's size. A column without a size gets the whole image.
        const std::vector<uint8_t> shown =
            resampleCover(image.pixels.get(), image.width, image.height, columnWidth, columnHeight);
        return upload(shown.data(), columnWidth, columnHeight, out);
    }
    return upload(image.pixels.get(), image.width, image.height, out);
}

// Zeroing the caller's name makes a second call do nothing.
void deleteTexture(uint32_t& glName) {
    if (glName != 0) {
        const GLuint name = glName;
        glDeleteTextures(1, &name);
    }
    glName = 0;
}

void ArtImage::follow(const std::string& slug, int columnWidth, int columnHeight) {
    // followed_ lets the first call through even when its arguments equal the initial empty slug
    // and zero size.
    if (followed_ && slug == slug_ && columnWidth == columnWidth_ && columnHeight == columnHeight_) return;
    followed_ = true;
    slug_ = slug;
    std::string key = "none";
    std::string path;
    const std::filesystem::path assets = assetDir();
    if (!slug.empty()) {
        const std::filesystem::path candidate = assets / "games" / (slug + ".png");
        if (pathExists(candidate)) {
            key = "games/" + slug;
            path = candidate.string();
        }
    }
    if (path.empty()) {
        const std::filesystem::path candidate = assets / "art.png";
        if (pathExists(candidate)) {
            key = "art";
            path = candidate.string();
        }
    }
    // The new size is left for show() to store; set here, it would look unchanged there and the
    // reload would be skipped. Two slugs without art of their own both arrive as "art", so the
    // loaded texture stays.
    show(key, path, columnWidth, columnHeight);
}

void ArtImage::show(const std::string& key, const std::string& filePath, int columnWidth, int columnHeight) {
    if (key == key_ && columnWidth == columnWidth_ && columnHeight == columnHeight_) return;
    key_ = key;
    columnWidth_ = columnWidth;
    columnHeight_ = columnHeight;
    // Deleted before loading, because loadArtTexture() resets texture_ and the old name would be
    // lost.
    deleteTexture(texture_.glName);
    texture_ = Texture{};
    if (!filePath.empty()) loadArtTexture(filePath, columnWidth, columnHeight, texture_);
}

// Storing slug and size as follow() would makes the next follow() with the same arguments return
// early and keep this texture. A later show() with another key or size deletes it.
void ArtImage::adopt(const std::string& slug, Texture texture, int columnWidth, int columnHeight) {
    followed_ = true;
    slug_ = slug;
    key_ = "adopted";
    texture_ = texture;
    columnWidth_ = columnWidth;
    columnHeight_ = columnHeight;
}

}  // namespace ondrel
