#pragma once
// Win2D SharpenEffect: an unsharp mask over the 3 x 3 neighbourhood, out = s + Amount (s - m) with
// m the mean of the neighbourhood, applied to a channel only where |s - m| exceeds Threshold.
// Direct2D gives no formula; this is the textbook unsharp mask (Gonzalez and Woods, 3.6.3) with
// Win2D's ranges: Amount 0 to 10 (0 leaves the image as it is), Threshold 0 to 10 (above 1 no detail
// of an image in [0, 1] is sharpened).
#include "platform/graphics/render/effects/ClampedNeighbourhoodNode.h"
#include "platform/graphics/render/effects/SharpenProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class SharpenNode final : public SharpenProperties<ClampedNeighbourhoodNode> {
protected:
    int margin() const noexcept override { return 1; }
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    // Captured at prepare for the workers.
    bool m_clampToAlpha = false;
};

}  // namespace gfx::render

#pragma GCC visibility pop
