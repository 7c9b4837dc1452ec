#pragma once
// Win2D Transform2DEffect: the source through an affine matrix.
#include "platform/graphics/render/effects/AffineNode.h"
#include "platform/graphics/render/effects/Transform2DProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class Transform2DNode final : public Transform2DProperties<AffineNode> {
protected:
    Matrix3x2 matrix() const override { return prop<Matrix3x2>(kTransformMatrix); }
    Interpolation interpolation() const override { return Interpolation(prop<std::uint32_t>(kInterpolationMode)); }
    BorderMode borderMode() const override { return BorderMode(prop<std::uint32_t>(kBorderMode)); }
};

}  // namespace gfx::render

#pragma GCC visibility pop
