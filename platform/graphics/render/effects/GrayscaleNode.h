#pragma once
// Win2D GrayscaleEffect: Direct2D's matrix, each colour channel the Rec. 601 luma
// 0.299 R + 0.587 G + 0.114 B; linear without offsets, so it applies to premultiplied values as they are.
#include "platform/graphics/render/effects/GrayscaleProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class GrayscaleNode final : public GrayscaleProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        GrayscaleProperties::prepareSelf(ctx);
        constexpr float r = 0.299f, g = 0.587f, b = 0.114f;
        setMatrix({{{r, r, r, 0}, {g, g, g, 0}, {b, b, b, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}}, false, false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
