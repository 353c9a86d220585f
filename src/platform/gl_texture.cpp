#include "platform/gl_texture.hpp"

#include <GL/gl.h>

namespace trelvik {

namespace {

// Counts the changes to the textures of the one GL context, which like the context
// itself belongs to the thread that draws.
std::uint64_t g_changes = 0;

void bind_with_options(GLuint id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void fill_texture(GLuint id, const ImagePixels& image) {
    ++g_changes;
    bind_with_options(id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
}

}  // namespace

TextureHandle upload_texture(const ImagePixels& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    fill_texture(id, image);
    return TextureHandle{id};
}

TextureHandle upload_coverage_texture(int width, int height, const std::uint8_t* coverage) {
    GLuint id = 0;
    glGenTextures(1, &id);
    ++g_changes;
    bind_with_options(id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
    // The renderer multiplies vertex colours by the texel: white with the coverage as alpha.
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    return TextureHandle{id};
}

void replace_texture(TextureHandle texture, const ImagePixels& image) {
    fill_texture(static_cast<GLuint>(texture.value), image);
}

void release_texture(TextureHandle texture) {
    const auto id = static_cast<GLuint>(texture.value);
    if (id != 0) glDeleteTextures(1, &id);
    ++g_changes;
}

std::uint64_t texture_changes() noexcept { return g_changes; }

}  // namespace trelvik
