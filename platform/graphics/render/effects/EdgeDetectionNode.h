#pragma once
// Win2D EdgeDetectionEffect: the Sobel (1968) or Prewitt (1970) gradient of each straight colour
// channel, after a Gaussian blur of deviation BlurAmount. Direct2D gives no formula for the
// strength; ours scales the gradient's magnitude so that Amount 0.5 maps a full step (0 to 1)
// to 1: e = min(1, 2 Amount |G| / N), N the operator's response to that step (4 Sobel, 3 Prewitt).
// The edges are drawn on black, or with OverlayEdges screened onto the source
// (s + e (1 - s)); the alpha is the source's, and AlphaMode Straight leaves the colour unmultiplied.
#include "platform/graphics/render/effects/ClampedNeighbourhoodNode.h"
#include "platform/graphics/render/effects/EdgeDetectionProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

enum class EdgeDetectionMode : std::uint32_t { Sobel = 0, Prewitt = 1 };

class EdgeDetectionNode final : public EdgeDetectionProperties<ClampedNeighbourhoodNode> {
protected:
    int margin() const noexcept override;
    float preBlurDeviation() const noexcept override { return prop<float>(kBlurAmount); }
    void renderEffect(const TileView& out, Scratch& scratch) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
