#pragma once
// The base of the small-kernel effects (sharpen, emboss, edge detection): their taps beyond the
// source repeat its edge pixel, so the output keeps the source's bounds, a flat image stays flat to
// its edges, and a pixel reaches margin() pixels each way.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ClampedNeighbourhoodNode : public EffectNode {
public:
    using EffectNode::EffectNode;

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    // How far an output pixel's taps reach, for the current properties.
    virtual int margin() const noexcept = 0;
    void prepareSelf(const PrepareContext& ctx) override;

    // Fills `window`, which holds some of the source, with `image` (the source, or what the effect
    // made of it, with the source's bounds), the source's edge pixels repeated beyond it.
    void fillClamped(const Image& image, const TileView& window, Scratch& scratch) const;

private:
    RectI m_sourceBounds;  // captured at prepare for the workers
};

}  // namespace gfx::render

#pragma GCC visibility pop
