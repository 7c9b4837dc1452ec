#pragma once
// Win2D DirectionalBlurEffect: the Gaussian of deviation BlurAmount along one direction, Angle
// radians counterclockwise from the x axis. The taps at whole steps along the direction are
// sampled bilinearly; since every output pixel takes the same offsets, the kernel is a fixed
// set of weighted whole-pixel offsets, summed in one order whatever the tiling.
#include <vector>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/DirectionalBlurProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class DirectionalBlurNode final : public DirectionalBlurProperties<EffectNode> {
public:
    struct Tap {
        int dx, dy;
        float weight;
    };
    // The kernel for a deviation and angle: taps with distinct offsets, in a fixed order.
    static std::vector<Tap> tapsOf(float deviation, float angle);

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    struct Reach {
        int left = 0, top = 0, right = 0, bottom = 0;  // how far taps reach from a pixel
    };
    Reach reach() const;
    bool hard() const noexcept;

    // Captured at prepare for the workers.
    std::vector<Tap> m_taps;
    Reach m_reach;
    RectI m_sourceBounds;
};

}  // namespace gfx::render

#pragma GCC visibility pop
