// Art textures against a real OpenGL context (a hidden GLFW window; the test
// runs under Xvfb).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "storage/settings.h"
#include "tests/support/imgui_headless.h"
#include "tests/support/recorded_commands.h"
#include "tests/support/temp_dir.h"
#include "ui/launcher_ui.h"

namespace ondrel {

namespace {

// ---------------------------------------------------------------- PNG files

uint32_t crc32(const std::string& bytes) {
    // The register starts as all ones and is inverted on return, as PNG's CRC demands; a plain
    // zero start would give chunks that a checking decoder rejects.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Works one bit at a time, lowest bit first. `0u - (crc & 1u)` is all ones when the low
        // bit is set and zero otherwise, so the polynomial is mixed in just for set bits, without
        // a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, the order PNG and zlib use for their 32-bit numbers: 360 (0x168) is
// written as 00 00 01 68.
void putBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data together. `type` must have
// at least four characters, since exactly four are read from it.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(out, crc32(body));
}

// A PNG of 8-bit samples; colourType 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA.
// The image data is stored uncompressed (zlib "stored" blocks).
std::string encodePng(int width, int height, int colourType, const std::vector<uint8_t>& samples) {
    // The number of samples per pixel; `samples` must hold height * width * channels bytes,
    // because the rows below are copied from it without a bounds check.
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Every row begins with its own filter byte, so `raw` ends up as height * (1 + width *
        // channels) bytes: a 100 x 50 grey image gives 50 * 101 = 5050.
        raw.push_back(0);  // filter: none
        const size_t row = static_cast<size_t>(width * channels);
        raw.append(reinterpret_cast<const char*>(samples.data()) + static_cast<size_t>(y) * row, row);
    }
    // The two-byte zlib header: deflate with a 32 KB window. Read as one number, 0x7801 = 30721 is
    // a multiple of 31, which is the header's own check.
    std::string zlib = "\x78\x01";
    // A stored block has a 16-bit length, so longer data is split: 1000 x 1500 RGB gives 4501500
    // bytes and 69 blocks. The `at == 0` test still writes one empty block when there is no data,
    // as a stream needs a final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // Bit 0 marks the last block and the two type bits stay 0 for "stored". The rest of the
        // byte is padding, so the length can follow on a byte boundary.
        zlib.push_back(at + n >= raw.size() ? 1 : 0);
        zlib.push_back(static_cast<char>(n & 0xFF));
        zlib.push_back(static_cast<char>(n >> 8));
        // The length is repeated with its bits inverted as a check, low byte first like the length
        // itself: 5050 (0x13BA) is written BA 13 45 EC.
        zlib.push_back(static_cast<char>(~n & 0xFF));
        zlib.push_back(static_cast<char>((~n >> 8) & 0xFF));
        zlib.append(raw, at, n);
    }
    // Adler-32 over the uncompressed bytes, filter bytes included. `a` starts at 1, and reducing
    // at each step keeps both sums below 65521, so that `b` fits the upper 16 bits.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(zlib, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    // Bit depth, colour type, then compression, filter and interlace methods, all 0. The braces
    // build the string from a list of characters, so the zero bytes are kept; a string literal
    // would end at the first of them.
    header += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return png;
}

// Sample value of channel c at (x, y): distinct along both axes.
uint8_t sample(int x, int y, int c) {
    // Neighbours differ by 2 along x, 5 along y and 40 between channels, so shifted rows or
    // swapped channels show up in a comparison. Values wrap at 256: (99, 49) in channel 0 is 198 +
    // 245 = 443, stored as 187.
    return static_cast<uint8_t>((x * 2 + y * 5 + c * 40) & 0xFF);
}

void writePng(const std::filesystem::path& path, int width, int height, int colourType) {
    // Must agree with the channel count in encodePng, which reads whole rows of that width from
    // the samples gathered here, row by row with the channels interleaved.
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) samples.push_back(sample(x, y, c));
        }
    }
    writeFile(path, encodePng(width, height, colourType, samples));
}

// A real 4x4 grey JPEG (baseline, made with ImageMagick).
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12,
    0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d,
    0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51,
    0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
    0xc0, 0x00, 0x0b, 0x08, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xc4,
    0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x1f, 0xff, 0xd9,
};

// ---------------------------------------------------------------- GL context

class ArtTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here skips the test body, but TearDown still runs, which is why it
        // checks `window_`.
        ASSERT_TRUE(glfwInit()) << "no X display (run under tests/support/with-xvfb.sh)";
        // Hints affect windows created after them, so they come before glfwCreateWindow. The 3.3
        // core context is what the `#version 330 core` shaders of CoverDrawing need.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window_ = glfwCreateWindow(64, 64, "art test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // GL calls act on the thread's current context, so no test body could create or query a
        // texture without this.
        glfwMakeContextCurrent(window_);
    }
    void TearDown() override {
        // Runs after the test body's locals are destroyed, so objects such as CoverDrawing release
        // their GL names while the context still exists.
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }

    // The texture's RGBA pixels, top row first.
    static std::vector<uint8_t> readBack(uint32_t name, int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are packed without padding, which matches the width * height * 4 bytes reserved
        // above.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another.
    TempDir dir_;

private:
    GLFWwindow* window_ = nullptr;
};

// Writes the sample pattern in each colour type, loads the file and reads the texture back from
// GL, so decoding, channel expansion and upload are checked together, byte for byte.
TEST_F(ArtTest, PngLoadsAsRgbaWithFewerChannelsExpanded) {
    struct Case {
        int colourType;
        const char* name;
    };
    const Case cases[] = {{0, "grey"}, {2, "rgb"}, {4, "grey-alpha"}, {6, "rgba"}};
    for (const Case& c : cases) {
        const int width = c.colourType == 0 ? 100 : 7, height = c.colourType == 0 ? 50 : 3;
        const std::filesystem::path file = dir_ / (std::string(c.name) + ".png");
        writePng(file, width, height, c.colourType);
        Texture t;
        ASSERT_TRUE(loadTextureFromFile(file.string(), t)) << c.name;
        ASSERT_NE(t.glName, 0u);
        EXPECT_EQ(t.width, width);
        EXPECT_EQ(t.height, height);
        EXPECT_TRUE(glIsTexture(t.glName));

        // The filter and wrap mode matter for drawing: GL's default minifying filter needs
        // mipmaps, and its default wrap mode would blend opposite edges into each other under
        // linear filtering.
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, t.glName);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);

        const std::vector<uint8_t> px = readBack(t.glName, width, height);
        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &px[static_cast<size_t>((y * width + x) * 4)];
                uint8_t expected[4];
                switch (c.colourType) {
                case 0:
                    // Grey is repeated in red, green and blue, and a file without alpha becomes
                    // fully opaque.
                    expected[0] = expected[1] = expected[2] = sample(x, y, 0), expected[3] = 255;
                    break;
                case 2:
                    for (int k = 0; k < 3; ++k) expected[k] = sample(x, y, k);
                    expected[3] = 255;
                    break;
                case 4:
                    // The second channel of grey + alpha becomes the alpha, not green.
                    expected[0] = expected[1] = expected[2] = sample(x, y, 0), expected[3] = sample(x, y, 1);
                    break;
                default:
                    for (int k = 0; k < 4; ++k) expected[k] = sample(x, y, k);
                }
                // Mismatches are counted and checked once after the loops, so a wrong image gives
                // one failure instead of one for each byte.
                for (int k = 0; k < 4; ++k) mismatches += p[k] != expected[k];
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;

        // The name is copied first because deleteTexture resets the one it is given to 0.
        const uint32_t name = t.glName;
        deleteTexture(t.glName);
        EXPECT_EQ(t.glName, 0u);
        EXPECT_FALSE(glIsTexture(name));
        deleteTexture(t.glName);  // no texture: nothing to do
        EXPECT_EQ(t.glName, 0u);
    }
}

TEST_F(ArtTest, NonPngAndBrokenFilesGiveNoTexture) {
    // A valid JPEG under a .png name: it must be refused for its content, whatever the extension
    // says.
    writeFile(dir_ / "photo.png", std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg));
    writePng(dir_ / "whole.png", 16, 16, 2);
    const std::string whole = readFile(dir_ / "whole.png");
    // Half of the file ends inside the image data: the header with its 16 x 16 size is intact, but
    // rows are missing.
    writeFile(dir_ / "cut.png", whole.substr(0, whole.size() / 2));
    writeFile(dir_ / "empty.png", "");
    std::filesystem::create_directory(dir_ / "folder.png");
    for (const char* name : {"photo.png", "cut.png", "empty.png", "folder.png", "missing.png"}) {
        // The fields start nonzero so that the checks below prove a failed load clears them,
        // rather than leaving them as they were.
        Texture t{7, 8, 9};
        EXPECT_FALSE(loadTextureFromFile((dir_ / name).string(), t)) << name;
        EXPECT_EQ(t.glName, 0u) << name;
        EXPECT_EQ(t.width, 0) << name;
        EXPECT_EQ(t.height, 0) << name;
    }
}

TEST_F(ArtTest, CacheReloadsOnlyWhenTheKeyChanges) {
    // The two files differ in size, so the texture's width and height tell which one is loaded.
    // Both have fewer pixels than the 360 x 600 column and keep their own size.
    writePng(dir_ / "a.png", 10, 20, 6);
    writePng(dir_ / "b.png", 30, 40, 6);
    writeFile(dir_ / "jpeg.png", std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg));
    ArtImage art;

    art.show("art", (dir_ / "a.png").string(), 360, 600);
    const uint32_t first = art.texture().glName;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(art.key(), "art");

    // Same key, other file: the first texture stays.
    art.show("art", (dir_ / "b.png").string(), 360, 600);
    EXPECT_EQ(art.texture().glName, first);
    EXPECT_EQ(art.texture().width, 10);
    EXPECT_EQ(art.texture().height, 20);

    // A new key replaces it; the old texture is gone.
    art.show("games/demo", (dir_ / "b.png").string(), 360, 600);
    EXPECT_NE(art.texture().glName, 0u);
    EXPECT_EQ(art.texture().width, 30);
    // This holds as long as the new texture has a different name from the old one, since GL may
    // hand out a freed name again and it would then count as a texture.
    EXPECT_FALSE(glIsTexture(first));

    // A key with no file empties the cache.
    const uint32_t second = art.texture().glName;
    art.show("none", "", 360, 600);
    EXPECT_EQ(art.texture().glName, 0u);
    EXPECT_EQ(art.texture().width, 0);
    EXPECT_EQ(art.texture().height, 0);
    EXPECT_FALSE(glIsTexture(second));

    // A file that fails to load leaves the cache empty, and its key is kept
    // so the same key is not tried again.
    art.show("broken", (dir_ / "jpeg.png").string(), 360, 600);
    EXPECT_EQ(art.texture().glName, 0u);
    EXPECT_EQ(art.key(), "broken");
    // This file loads well on its own, so the empty texture shows that the remembered key stops
    // the second attempt.
    art.show("broken", (dir_ / "a.png").string(), 360, 600);
    EXPECT_EQ(art.texture().glName, 0u);
}

// A new interface scale changes the column's size in pixels: the same file
// is loaded again for it, so that the column keeps one texel per pixel.
TEST_F(ArtTest, ArtIsResampledForTheColumnAtEveryScale) {
    // Covering 360 x 600 takes a scale of max(0.36, 0.4) = 0.4, and 720 x 1200 takes 0.8. The
    // image has more pixels than either column, so both sizes are resampled instead of kept whole.
    writePng(dir_ / "big.png", 1000, 1500, 2);
    ArtImage art;
    art.show("art", (dir_ / "big.png").string(), 360, 600);
    EXPECT_EQ(art.texture().width, 360);
    EXPECT_EQ(art.texture().height, 600);
    const uint32_t first = art.texture().glName;
    art.show("art", (dir_ / "big.png").string(), 720, 1200);
    EXPECT_EQ(art.texture().width, 720);
    EXPECT_EQ(art.texture().height, 1200);
    EXPECT_FALSE(glIsTexture(first));
    // Same key and same size again: the texture must stay at the larger size.
    art.show("art", (dir_ / "big.png").string(), 720, 1200);
    EXPECT_EQ(art.texture().width, 720);
}

// Draws `texture` over min..max of a 360 x 600 target with its own linear
// filtering, the way Dear ImGui's renderer draws the art, and reads the
// target back.
class CoverDrawing {
public:
    CoverDrawing() {
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        // Storage without contents; draw() clears and fills it each time.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        program_ = glCreateProgram();
        // Maps pixels to clip space with y pointing down: x 0..360 becomes -1..1 and y 0..600
        // becomes 1..-1. The divisors 180 and 300 are half of kW and kH and must change with them.
        attach(GL_VERTEX_SHADER,
               "#version 330 core\n"
               "layout(location = 0) in vec2 pos; layout(location = 1) in vec2 uv; out vec2 f;\n"
               "void main() { f = uv; gl_Position = vec4(pos.x / 180.0 - 1.0, 1.0 - pos.y / 300.0, 0.0, 1.0); }\n");
        // The sampled colour is written unchanged, and blending is not enabled, so alpha reaches
        // the target as it is in the texture.
        attach(GL_FRAGMENT_SHADER,
               "#version 330 core\n"
               "in vec2 f; uniform sampler2D image; out vec4 colour;\n"
               "void main() { colour = texture(image, f); }\n");
        glLinkProgram(program_);
        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &buffer_);
    }
    ~CoverDrawing() {
        glDeleteBuffers(1, &buffer_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteProgram(program_);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
    }
    // A copy would delete the same GL objects a second time in its destructor.
    CoverDrawing(const CoverDrawing&) = delete;
    CoverDrawing& operator=(const CoverDrawing&) = delete;

    // The whole texture is stretched over min..max. Parts of the rectangle outside the target are
    // clipped away, which is how an image that covers the column loses its overhang.
    std::vector<uint8_t> draw(uint32_t texture, ImVec2 min, ImVec2 max) {
        // Two triangles, each vertex being x, y, u, v: four floats make the stride of 16 bytes,
        // and u starts at byte 8.
        const float quad[] = {min.x, min.y, 0, 0, max.x, min.y, 1, 0, max.x, max.y, 1, 1,
                              min.x, min.y, 0, 0, max.x, max.y, 1, 1, min.x, max.y, 0, 1};
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, kW, kH);
        // Starts from transparent black, so nothing of the previous picture remains where the quad
        // does not reach.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);
        // The core profile has no default vertex array, so one must be bound before the attributes
        // are set.
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        // The sampler `image` is left at its initial value 0, so it reads from texture unit 0, the
        // unit active by default.
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        std::vector<uint8_t> pixels(static_cast<size_t>(kW * kH * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL returns the bottom row first. Both pictures compared in the test are read this way,
        // so the order does not affect the result.
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

private:
    static constexpr int kW = 360, kH = 600;

    void attach(GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program_, shader);
        // Only marks the shader for deletion: it lives on while attached and goes away with the
        // program.
        glDeleteShader(shader);
    }

    GLuint target_ = 0, framebuffer_ = 0, program_ = 0, vertexArray_ = 0, buffer_ = 0;
};

TEST_F(ArtTest, ArtLargerThanTheColumnKeepsWhatTheColumnShows) {
    struct Case {
        int width, height;
        const char* name;
    };
    // Covering 360 x 600 takes the larger of the two side ratios: 1000 x 500 is scaled by 1.2 to
    // 1200 x 600 and loses 420 pixels on each side, while 400 x 2000 is scaled by 0.9 to 360 x
    // 1800 and loses 600 at the top and bottom.
    const Case cases[] = {
        {1000, 500, "wide, scaled up and cut at the sides"},
        {1600, 900, "scaled down and cut at the sides"},
        {400, 2000, "tall, cut at top and bottom"},
        {720, 1200, "twice the column"},
    };
    CoverDrawing drawing;
    for (const Case& c : cases) {
        const std::filesystem::path file = dir_ / "art.png";
        writePng(file, c.width, c.height, 6);
        Texture whole, kept;
        ASSERT_TRUE(loadTextureFromFile(file.string(), whole)) << c.name;
        ASSERT_TRUE(loadArtTexture(file.string(), 360, 600, kept)) << c.name;
        EXPECT_EQ(kept.width, 360) << c.name;
        EXPECT_EQ(kept.height, 600) << c.name;

        // The column drawn from the whole image, covering it, and from the
        // kept texture, one texel per pixel: the same picture.
        const ImageRect r = coverFit(360, 600, c.width, c.height);
        const std::vector<uint8_t> expected = drawing.draw(whole.glName, r.min, r.max);
        // Drawn at its own size, each pixel centre falls on a texel centre, so linear filtering
        // adds no blending and the kept texels are compared as they are.
        const std::vector<uint8_t> got = drawing.draw(kept.glName, ImVec2(0, 0), ImVec2(360, 600));
        int worst = 0;
        size_t off = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = std::abs(int(got[i]) - int(expected[i]));
            worst = std::max(worst, d);
            // Counts bytes that differ by more than one step. A picture has 360 * 600 * 4 = 864000
            // bytes, so fewer than 8640 of them may do so.
            off += d > 1;
        }
        // Rounding of the filter's weights differs by a step at most.
        EXPECT_LE(worst, 2) << c.name;
        EXPECT_LT(off, got.size() / 100) << c.name;
        deleteTexture(whole.glName);
        deleteTexture(kept.glName);
    }

    // An image with no more pixels than the column is kept as it is.
    writePng(dir_ / "small.png", 300, 700, 2);
    // The number of pixels decides, not the sides: 300 x 700 is 210000 against the column's
    // 216000, so it is kept even though it is taller than 600.
    Texture small;
    ASSERT_TRUE(loadArtTexture((dir_ / "small.png").string(), 360, 600, small));
    EXPECT_EQ(small.width, 300);
    EXPECT_EQ(small.height, 700);
    deleteTexture(small.glName);
}

// An "assets" folder beside the test program for the length of one test.
struct AssetsBesideProgram {
    // Cleared before the test as well as after, so leftovers of an interrupted run cannot change
    // which art is found. Whatever else is in that folder is deleted too, and two tests using it
    // at the same time would disturb each other.
    std::filesystem::path path = exeDir() / "assets";
    AssetsBesideProgram() { std::filesystem::remove_all(path); }
    ~AssetsBesideProgram() { std::filesystem::remove_all(path); }
};

// Picks the quads drawn with the given texture and expects exactly one. The check is not fatal
// because the function must return a value; with no match the caller gets an empty quad and its
// own checks fail.
DrawnQuad onlyImage(const std::vector<DrawnQuad>& quads, uint32_t glName) {
    std::vector<DrawnQuad> images;
    for (const DrawnQuad& q : quads) {
        if (q.texture == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(glName))) images.push_back(q);
    }
    EXPECT_EQ(images.size(), 1u);
    return images.empty() ? DrawnQuad{} : images.front();
}

TEST_F(ArtTest, FrameChoosesGameArtThenGeneralArtAndCoversTheColumn) {
    AssetsBesideProgram assets;
    writePng(assets.path / "art.png", 1000, 500, 2);
    writePng(assets.path / "games" / "demo.png", 100, 1000, 2);

    RecordedCommands commands;
    ImGuiHeadless imgui;
    LauncherUi ui;
    LauncherView view;
    // Captures by reference, so a slug set through setSlug takes effect at the next draw.
    auto draw = [&] { return imgui.bareFrame([&] { ui.drawFrame(commands, view, 980, 600); }); };
    auto setSlug = [&](const char* slug) { view.gameSlug = slug; };

    // Before any manifest: the general art, 1000x500 scaled by 1.2 and
    // centred, so its middle 360 pixels show; it has more pixels than the
    // column, so the texture keeps just those, one texel per pixel.
    std::vector<DrawnQuad> quads = draw();
    EXPECT_EQ(ui.art().key(), "art");
    ASSERT_EQ(ui.art().texture().width, 360);
    ASSERT_EQ(ui.art().texture().height, 600);
    DrawnQuad image = onlyImage(quads, ui.art().texture().glName);
    EXPECT_FLOAT_EQ(image.min.x, 0);
    EXPECT_FLOAT_EQ(image.min.y, 0);
    EXPECT_FLOAT_EQ(image.max.x, 360);
    EXPECT_FLOAT_EQ(image.max.y, 600);
    // The clip rectangle holds left, top, right and bottom edges; z and w are the column's right
    // and bottom, which keep larger art out of the rest of the window.
    EXPECT_EQ(image.clip.x, 0);
    EXPECT_EQ(image.clip.z, 360);
    EXPECT_EQ(image.clip.w, 600);
    // A white tint leaves the texture's colours unchanged.
    EXPECT_EQ(image.colour, IM_COL32_WHITE);
    EXPECT_TRUE(quadsOfColour(quads, IM_COL32(5, 7, 10, 255)).empty());  // no placeholder

    // The game's own art wins once the slug is known; with fewer pixels
    // than the column it is kept whole.
    setSlug("demo");
    quads = draw();
    EXPECT_EQ(ui.art().key(), "games/demo");
    ASSERT_EQ(ui.art().texture().height, 1000);
    image = onlyImage(quads, ui.art().texture().glName);
    EXPECT_FLOAT_EQ(image.min.x, 0);
    // 100 x 1000 must be scaled by 3.6 to reach the width, giving 360 x 3600. Centred on 600 that
    // starts at (600 - 3600) / 2 = -1500 and ends at 2100, the overhang being left to the clip
    // rectangle.
    EXPECT_FLOAT_EQ(image.min.y, -1500);
    EXPECT_FLOAT_EQ(image.max.x, 360);
    EXPECT_FLOAT_EQ(image.max.y, 2100);

    // A slug without its own art falls back to the general art.
    setSlug("other");
    draw();
    EXPECT_EQ(ui.art().key(), "art");
    EXPECT_EQ(ui.art().texture().width, 360);

    // Files are looked at only when the slug changes.
    std::filesystem::remove(assets.path / "art.png");
    draw();
    EXPECT_EQ(ui.art().key(), "art");
    EXPECT_NE(ui.art().texture().glName, 0u);
    // Changing the slug forces a new look at the files. The general art is deleted and the
    // remaining demo.png belongs to another slug, so nothing is found and the texture is released.
    setSlug("");
    quads = draw();
    EXPECT_EQ(ui.art().key(), "none");
    EXPECT_EQ(ui.art().texture().glName, 0u);
    EXPECT_EQ(quadsOfColour(quads, IM_COL32(5, 7, 10, 255)).size(), 1u);  // the placeholder again
}

}  // namespace

}  // namespace ondrel
