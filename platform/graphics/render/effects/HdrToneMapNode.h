#pragma once
// Win2D HdrToneMapEffect on scRGB (1.0 = 80 nits): the BT.2390 EETF, in PQ, applied to the
// maximum of the three linear colour channels, and all three scaled by the same ratio so hue and
// saturation stay. The curve is the identity below its knee and takes InputMaxLuminance to
// OutputMaxLuminance; nothing changes when the input's peak already fits. DisplayMode is kept
// for the interface: both modes use this one curve.
#include "platform/graphics/render/effects/HdrToneMapProperties.g.h"
#include "platform/graphics/render/effects/KernelNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class HdrToneMapNode final : public HdrToneMapProperties<KernelNode> {
public:
    // The tone-mapped luminance, in nits, of a channel maximum of `nits` under the prepared curve.
    [[nodiscard]] float mapNits(float nits) const noexcept;

protected:
    void prepareSelf(const PrepareContext& ctx) override;
    [[nodiscard]] bool kernel(Planes& planes, int count, float levels) const override;

private:
    bool m_maps = false;
    float m_inputPq = 0;  // PQ code of InputMaxLuminance
    float m_maxLum = 1;   // PQ code of OutputMaxLuminance over m_inputPq
    float m_knee = 1;     // the spline's start, in the same normalised PQ
};

}  // namespace gfx::render

#pragma GCC visibility pop
