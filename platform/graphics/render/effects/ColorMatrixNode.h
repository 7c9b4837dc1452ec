#pragma once
// Win2D ColorMatrixEffect: out = [r g b a 1] x M.
#include "platform/graphics/render/effects/ColorMatrixProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// AlphaMode follows Win2D: Premultiplied (0) applies the matrix to the premultiplied values
// directly, Straight (1) unpremultiplies first and premultiplies after.
class ColorMatrixNode final : public ColorMatrixProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        ColorMatrixProperties::prepareSelf(ctx);
        setMatrix(values().colorMatrix, values().alphaMode == 1, values().clampOutput);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
