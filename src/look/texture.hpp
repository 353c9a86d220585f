// The drawing edge of a GPU texture: the toolkit's id for a texture handle, as its
// OpenGL renderer reads it (the GL name).
#pragma once

#include <imgui.h>

#include "platform/gl_texture.hpp"

namespace trelvik {

inline ImTextureID toolkit_texture(TextureHandle texture) { return reinterpret_cast<ImTextureID>(texture.value); }

}  // namespace trelvik
