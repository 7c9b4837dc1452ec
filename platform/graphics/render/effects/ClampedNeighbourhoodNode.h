#pragma once
// The base of the small-kernel effects (sharpen, emboss, edge detection): their taps beyond the
// source repeat its edge pixel, so the output keeps the source's bounds, a flat image stays flat to
// its edges, and a pixel reaches margin() pixels each way.
#include <memory>

#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class GaussianBlurNode;

class ClampedNeighbourhoodNode : public EffectNode {
public:
    explicit ClampedNeighbourhoodNode(const EffectKind& kind);
    ~ClampedNeighbourhoodNode() override;

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    // How far an output pixel's taps reach, for the current properties.
    virtual int margin() const noexcept = 0;
    // The deviation of a hard-bordered Gaussian that a kind wants of its source first (0: none).
    virtual float preBlurDeviation() const noexcept { return 0; }
    void prepareSelf(const PrepareContext& ctx) override;
    void prepareSources(const PrepareContext& ctx) override;
    void markSourcesDrawn(RealizationId device) override;
    // The source, or its pre-blur when the kind asks for one; valid while tiles run.
    const Image& blurredSource() const noexcept;

    // Fills `window`, which holds some of the source, with `image` (the source, or what the effect
    // made of it, with the source's bounds), the source's edge pixels repeated beyond it.
    void fillClamped(const Image& image, const TileView& window, Scratch& scratch) const;

private:
    RectI m_sourceBounds;                      // captured at prepare for the workers
    std::shared_ptr<GaussianBlurNode> m_blur;  // the pre-blur, while one is asked for
};

}  // namespace gfx::render

#pragma GCC visibility pop
