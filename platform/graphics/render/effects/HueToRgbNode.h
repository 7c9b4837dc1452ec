#pragma once
// Direct2D's Hue-to-Rgb effect, point-wise (HueKernels).
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/HueToRgbProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class HueToRgbNode final : public HueToRgbProperties<PointwiseNode> {
public:
    void processPlanes(Planes& planes, int count, int x, int y) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
