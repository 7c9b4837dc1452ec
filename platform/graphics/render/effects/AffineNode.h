#pragma once
// Affine resampling, the sampler that Win2D's Transform2DEffect and ScaleEffect share.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D CanvasImageInterpolation.
enum class Interpolation : std::uint32_t {
    NearestNeighbor = 0,
    Linear = 1,
    Cubic = 2,
    MultiSampleLinear = 3,
    Anisotropic = 4,
    HighQualityCubic = 5,
};
// Win2D EffectBorderMode.
enum class BorderMode : std::uint32_t { Soft = 0, Hard = 1 };

class AffineNode : public EffectNode {
public:
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

    // When a pixel's centre lands on a source pixel's centre, every filter but the multi-sample
    // one returns that pixel alone.
    std::optional<PixelMove> pixelMove() const noexcept override;

protected:
    using EffectNode::EffectNode;
    // The source-to-output matrix, the interpolation and border of the current properties.
    virtual Matrix3x2 matrix() const = 0;
    virtual Interpolation interpolation() const = 0;
    virtual BorderMode borderMode() const = 0;

    RectF boundsFromSources() const override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;
    void prepareSelf(const PrepareContext& ctx) override;

private:
    void renderPart(const TileView& out, Scratch& scratch) const;
    RectI sourceWindow(const RectI& output) const;
    void renderPermuted(const TileView& out, const RectI& window, Scratch& scratch) const;
    void renderRowsApart(const TileView& out, const RectI& window, const RectI& clampRect, const RectI& fetch,
                         Scratch& scratch) const;

    // Captured at prepare for the workers.
    Affine m_inverse;
    bool m_invertible = false;
    Interpolation m_mode = Interpolation::Linear;
    BorderMode m_border = BorderMode::Soft;
    RectI m_sourceBounds;
    double m_footX = 1, m_footY = 1;  // source pixels per output pixel along the output axes
    std::optional<PixelMove> m_move;
    bool m_permutes = false;  // every output pixel is one source pixel, unchanged
};

}  // namespace gfx::render

#pragma GCC visibility pop
