#pragma once
// Registers the renderer's own pixel-shader programs (ShaderPrograms.h) with ShaderRegistry.
#include "platform/graphics/render/effects/PixelShaderNode.h"

namespace gfx::render {

void addBuiltInShaders();

}  // namespace gfx::render
