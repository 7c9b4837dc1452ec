#pragma once
// Win2D ScaleEffect: the source scaled about CenterPoint.
#include "platform/graphics/render/effects/AffineNode.h"
#include "platform/graphics/render/effects/ScaleProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ScaleNode final : public ScaleProperties<AffineNode> {
protected:
    Matrix3x2 matrix() const override {
        const Vector2& s = prop<Vector2>(kScale);
        const Vector2& c = prop<Vector2>(kCenterPoint);
        // Scale about the centre point.
        return {s.x, 0, 0, s.y, c.x - s.x * c.x, c.y - s.y * c.y};
    }
    Interpolation interpolation() const override { return Interpolation(prop<std::uint32_t>(kInterpolationMode)); }
    BorderMode borderMode() const override { return BorderMode(prop<std::uint32_t>(kBorderMode)); }
};

}  // namespace gfx::render

#pragma GCC visibility pop
