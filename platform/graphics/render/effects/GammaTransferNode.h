#pragma once
// Per-channel power curves on straight colour.
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/GammaTransferProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D GammaTransferEffect: C' = amplitude * C^exponent + offset per channel, on straight colours.
class GammaTransferNode final : public GammaTransferProperties<PointwiseNode> {
public:
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const override;

protected:
    void prepareSelf(const PrepareContext& ctx) override;

private:
    struct Curve {
        float amplitude, exponent, offset;
        bool enabled;
    };
    Curve m_curves[4] = {};
    bool m_linear = false;  // every enabled curve has exponent 1
    // With input on the 8-bit levels, each curve at every level, for opaque segments.
    bool m_tabled = false;
    float m_tables[4][256] = {};
};

}  // namespace gfx::render

#pragma GCC visibility pop
