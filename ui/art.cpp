#include <GL/gl.h>
#include <stb_image.h>

#include <cstdio>

#include "ui/launcher_ui.h"

bool loadTextureFromFile(const std::string& path, Texture& out) {
    out = Texture{};
    // "e": close-on-exec, so a game started meanwhile never inherits it.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return false;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
    std::fclose(file);
    if (!pixels) return false;
    if (width <= 0 || height <= 0) {
        stbi_image_free(pixels);
        return false;
    }

    GLuint name = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);

    out.glName = name;
    out.width = width;
    out.height = height;
    return true;
}

void deleteTexture(uint32_t& glName) {
    if (glName != 0) {
        const GLuint name = glName;
        glDeleteTextures(1, &name);
    }
    glName = 0;
}

void LauncherUi::setArt(const std::string& key, const std::string& filePath) {
    if (key == artKey) return;
    // The key is kept even when loading fails, so a bad file is tried once.
    artKey = key;
    deleteTexture(artTexture.glName);
    artTexture.width = 0;
    artTexture.height = 0;
    if (!filePath.empty()) loadTextureFromFile(filePath, artTexture);
}
