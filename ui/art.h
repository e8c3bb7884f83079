#pragma once
// The art column's image: PNG files decoded into OpenGL textures, scaled to
// cover the column, and the choice of file by the manifest's slug.
//
// Threads: everything here belongs to the thread that owns the OpenGL
// context (the frame loop's); coverFit and resampleCover are plain functions.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel {

struct Texture {
    uint32_t glName = 0;
    int32_t width = 0;
    int32_t height = 0;
};

bool loadTextureFromFile(const std::string& path, Texture& out);
// The art for a column of columnWidth by columnHeight pixels. An image with
// more pixels than that is kept as the column shows it (resampleCover), which
// looks the same and takes a fraction of the memory.
bool loadArtTexture(const std::string& path, int columnWidth, int columnHeight, Texture& out);
void deleteTexture(uint32_t& glName);
// The column's pixels as linear filtering draws the RGBA image `rgba` scaled
// to cover the column (coverFit): one texel per pixel.
std::vector<uint8_t> resampleCover(const uint8_t* rgba, int width, int height, int columnWidth, int columnHeight);

// Where the art image goes in the art column (columnWidth by height): scaled to
// cover it and centred, the overflow left to the clip rectangle; stretched over
// the column when the image has no size.
struct ImageRect {
    ImVec2 min;
    ImVec2 max;
};
ImageRect coverFit(float columnWidth, float height, int imageWidth, int imageHeight);

// The image the art column shows: the game's own art (assets/games/<slug>.png),
// else the general art (assets/art.png), else none (the placeholder). Files
// are looked at only when the slug or the column's size changes.
class ArtImage {
public:
    // Shows the art for `slug` in a column of columnWidth by columnHeight pixels.
    void follow(const std::string& slug, int columnWidth, int columnHeight);
    // Shows the file `filePath` under `key`; loads it only when the key or the
    // column's size changed. A file that fails to load leaves no texture, and
    // its key is kept so that it is not tried again.
    void show(const std::string& key, const std::string& filePath, int columnWidth, int columnHeight);
    // Takes a texture made elsewhere (a test's, without OpenGL) as the art
    // for `slug` in a column of that size, under the key "adopted".
    void adopt(const std::string& slug, Texture texture, int columnWidth, int columnHeight);

    const Texture& texture() const { return texture_; }
    // "games/<slug>", "art", "none", or the key given to show() or adopt().
    const std::string& key() const { return key_; }
    // The slug the art was last chosen for.
    const std::string& slug() const { return slug_; }

private:
    Texture texture_;
    std::string key_;
    std::string slug_;
    bool followed_ = false;
    int columnWidth_ = 0;
    int columnHeight_ = 0;
};

}  // namespace ondrel
