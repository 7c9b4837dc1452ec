#pragma once
// Win2D ContrastEffect. Direct2D documents the curve as two quadratics meeting with continuous
// slope at (1/2, 1/2); ours has slope 1 + Contrast there (0 changes nothing, -1 flattens the
// middle, 1 doubles it) and stays monotone over the whole range (see contrastPlanes).
#include "platform/graphics/render/PointwiseKernels.h"
#include "platform/graphics/render/effects/ContrastProperties.g.h"
#include "platform/graphics/render/effects/KernelNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ContrastNode final : public ContrastProperties<KernelNode> {
protected:
    bool kernel(Planes& p, int count, float levels) const override {
        if (values().contrast == 0.0f && !values().clampSource) return false;  // the identity, bit for bit
        contrastPlanes(p, count, values().contrast, values().clampSource, levels);
        return levels != 0.0f;
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
