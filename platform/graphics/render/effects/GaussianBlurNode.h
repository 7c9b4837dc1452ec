#pragma once
// Win2D GaussianBlurEffect: a separable Gaussian of standard deviation BlurAmount (pixels, as
// effect outputs are DIPs at 96), truncated at three deviations and normalised.
#include <memory>
#include <vector>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/AffineNode.h"
#include "platform/graphics/render/effects/GaussianBlurProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class BoxReduceNode;

// Win2D EffectOptimization.
enum class BlurOptimization : std::uint32_t { Speed = 0, Balanced = 1, Quality = 2 };

class GaussianBlurNode final : public GaussianBlurProperties<EffectNode> {
public:
    // Half the kernel's width in pixels: three deviations, rounded up; 0 for no blur.
    static int radiusOf(float deviation) noexcept;
    // Taps 0..radius of the normalised kernel (the centre tap first; the kernel is symmetric).
    static std::vector<float> weightsOf(float deviation);
    // The block size of the pre-scaled blur for a deviation and optimisation, 1 for the full kernel.
    static int prescaleOf(float deviation, BlurOptimization optimization) noexcept;

    GaussianBlurNode();
    ~GaussianBlurNode() override;

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void prepareSources(const PrepareContext& ctx) override;
    void markSourcesDrawn(RealizationId device) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    int radius() const noexcept { return radiusOf(prop<float>(kBlurAmount)); }
    // How far a source pixel's effect spreads: the radius, or further when pre-scaled.
    int reach() const noexcept;
    bool hard() const noexcept { return BorderMode(prop<std::uint32_t>(kBorderMode)) == BorderMode::Hard; }
    void renderPart(const TileView& out, Scratch& scratch) const;
    void renderPrescaled(const TileView& out, Scratch& scratch) const;
    // Both passes over a window into `out`, whose rectangle is the window less the radius.
    void blurWindow(const TileView& window, const TileView& out, Scratch& scratch) const;

    // Captured at prepare for the workers. Pre-scaled, the radius and weights are those of the
    // kernel over the cells.
    int m_factor = 1;
    std::shared_ptr<BoxReduceNode> m_reduce;
    int m_radius = 0;
    bool m_hard = false;
    std::vector<float> m_weights;
    RectI m_sourceBounds;
};

}  // namespace gfx::render

#pragma GCC visibility pop
