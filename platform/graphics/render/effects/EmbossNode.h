#pragma once
// Win2D EmbossEffect. Direct2D gives no formula; ours is the classic emboss, the central
// difference of luminance (Rec. 709 weights, straight colour) along the light's direction, sampled
// bilinearly one pixel either side: grey 0.5 + Amount (L(p + d) - L(p - d)) / 2, clamped to [0, 1],
// with the source's alpha. A flat image gives flat mid-grey, as Direct2D's does.
#include "platform/graphics/render/effects/ClampedNeighbourhoodNode.h"
#include "platform/graphics/render/effects/EmbossProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class EmbossNode final : public EmbossProperties<ClampedNeighbourhoodNode> {
protected:
    int margin() const noexcept override { return 2; }
    void renderEffect(const TileView& out, Scratch& scratch) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
