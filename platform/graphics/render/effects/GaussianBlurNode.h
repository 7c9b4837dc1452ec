#pragma once
// Win2D GaussianBlurEffect: a separable Gaussian of standard deviation BlurAmount (pixels, as
// effect outputs are DIPs at 96), truncated at three deviations and normalised.
#include <vector>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/TransformNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D EffectOptimization.
enum class BlurOptimization : std::uint32_t { Speed = 0, Balanced = 1, Quality = 2 };

class GaussianBlurNode final : public EffectNode {
public:
    enum Prop : std::uint32_t { kBlurAmount = 0, kOptimization = 1, kBorderMode = 2 };
    static const EffectKind& Kind();
    GaussianBlurNode() : EffectNode(Kind(), 1) {}

    // Half the kernel's width in pixels: three deviations, rounded up; 0 for no blur.
    static int radiusOf(float deviation) noexcept;
    // Taps 0..radius of the normalised kernel (the centre tap first; the kernel is symmetric).
    static std::vector<float> weightsOf(float deviation);

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    int radius() const noexcept { return radiusOf(prop<float>(kBlurAmount)); }
    bool hard() const noexcept { return BorderMode(prop<std::uint32_t>(kBorderMode)) == BorderMode::Hard; }
    void renderPart(const TileView& out, Scratch& scratch) const;
    void fillWindow(const TileView& window, Scratch& scratch) const;

    // Captured at prepare for the workers.
    int m_radius = 0;
    bool m_hard = false;
    std::vector<float> m_weights;
    RectI m_sourceBounds;
};

}  // namespace gfx::render

#pragma GCC visibility pop
