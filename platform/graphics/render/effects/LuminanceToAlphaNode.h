#pragma once
// Win2D LuminanceToAlphaEffect: Direct2D's matrix (SVG's luminanceToAlpha), alpha the
// luminance 0.2125 R + 0.7154 G + 0.0721 B of the straight colour and the colour 0.
#include "platform/graphics/render/effects/LuminanceToAlphaProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class LuminanceToAlphaNode final : public LuminanceToAlphaProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        LuminanceToAlphaProperties::prepareSelf(ctx);
        setMatrix({{{0, 0, 0, 0.2125f}, {0, 0, 0, 0.7154f}, {0, 0, 0, 0.0721f}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, true,
                  false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
