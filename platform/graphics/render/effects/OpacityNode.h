#pragma once
// Win2D OpacityEffect: every premultiplied channel times Opacity.
#include "platform/graphics/render/effects/MatrixNode.h"
#include "platform/graphics/render/effects/OpacityProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class OpacityNode final : public OpacityProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        OpacityProperties::prepareSelf(ctx);
        const float o = values().opacity;
        setMatrix(diagonal(o, o, o, o), false, false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
