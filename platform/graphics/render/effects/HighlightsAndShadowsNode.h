#pragma once
// Win2D HighlightsAndShadowsEffect. Direct2D gives no formula; ours is the usual mask-based
// shadows and highlights adjustment: a mask M, the luminance of the source blurred by
// MaskBlurAmount (hard border), weighs shadows by (1 - M)^2 and highlights by M^2, and the
// luminance L (Rec. 709 weights, straight colour, sRGB-encoded; a linear source is encoded first)
// becomes L + (Shadows (1 - M)^2 + Highlights M^2) 2 L (1 - L) + Clarity (L - M), clamped to
// [0, 1], which leaves black and white where they are. The colour is scaled by the luminance's
// change, keeping its hue. All three amounts at 0 leave the image as it is.
#include "platform/graphics/render/effects/ClampedNeighbourhoodNode.h"
#include "platform/graphics/render/effects/HighlightsAndShadowsProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class HighlightsAndShadowsNode final : public HighlightsAndShadowsProperties<ClampedNeighbourhoodNode> {
protected:
    int margin() const noexcept override;
    float preBlurDeviation() const noexcept override { return prop<float>(kMaskBlurAmount); }
    void renderEffect(const TileView& out, Scratch& scratch) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
