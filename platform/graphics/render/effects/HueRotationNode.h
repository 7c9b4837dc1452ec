#pragma once
// Win2D HueRotationEffect: Direct2D's hue-rotation matrix (SVG's hueRotate) for Angle in radians.
#include "platform/graphics/render/effects/HueRotationProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class HueRotationNode final : public HueRotationProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
