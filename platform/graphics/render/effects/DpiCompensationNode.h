#pragma once
// Win2D DpiCompensationEffect: the source, whose pixels are at SourceDpi, scaled to the 96 DPI
// that every effect graph runs at here (see the renderer's DPI compensation).
#include "platform/graphics/render/effects/AffineNode.h"
#include "platform/graphics/render/effects/DpiCompensationProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class DpiCompensationNode final : public DpiCompensationProperties<AffineNode> {
protected:
    Matrix3x2 matrix() const override {
        const Vector2& dpi = prop<Vector2>(kSourceDpi);
        return Matrix3x2::scale(96.0f / dpi.x, 96.0f / dpi.y);
    }
    Interpolation interpolation() const override { return Interpolation(prop<std::uint32_t>(kInterpolationMode)); }
    BorderMode borderMode() const override { return BorderMode(prop<std::uint32_t>(kBorderMode)); }
};

}  // namespace gfx::render

#pragma GCC visibility pop
