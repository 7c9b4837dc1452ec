#pragma once
// The base of the point-wise effects whose kernel can round its output to a normalised
// precision's levels in its own pass: the kind supplies the kernel, the base the two entries of
// the fused chain.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class KernelNode : public PointwiseNode {
public:
    void processPlanes(Planes& planes, int count, int, int) const final { (void)kernel(planes, count, 0.0f); }
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const final {
        const float levels = unormLevels(precision);
        if (!kernel(planes, count, levels)) quantizePlanes(precision, planes, count);
    }

protected:
    using PointwiseNode::PointwiseNode;
    // The effect over one segment; with `levels` (255 or 65535) it may round to them, and says
    // whether it did.
    [[nodiscard]] virtual bool kernel(Planes& planes, int count, float levels) const = 0;
};

}  // namespace gfx::render

#pragma GCC visibility pop
