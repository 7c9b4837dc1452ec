#pragma once
// Direct2D's Rgb-to-Hue effect, point-wise (HueKernels).
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/RgbToHueProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class RgbToHueNode final : public RgbToHueProperties<PointwiseNode> {
public:
    void processPlanes(Planes& planes, int count, int x, int y) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
