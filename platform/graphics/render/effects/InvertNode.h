#pragma once
// Win2D InvertEffect: straight colour 1 - C, alpha kept, which on premultiplied values is
// A - C: a matrix reading alpha, with no division.
#include "platform/graphics/render/effects/InvertProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class InvertNode final : public InvertProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        InvertProperties::prepareSelf(ctx);
        setMatrix({{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}}}, false, false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
