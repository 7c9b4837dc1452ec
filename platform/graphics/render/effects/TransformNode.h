#pragma once
// Affine resampling: Win2D's Transform2DEffect and ScaleEffect share one sampler.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D CanvasImageInterpolation.
enum class Interpolation : std::uint32_t {
    NearestNeighbor = 0, Linear = 1, Cubic = 2, MultiSampleLinear = 3, Anisotropic = 4, HighQualityCubic = 5,
};
// Win2D EffectBorderMode.
enum class BorderMode : std::uint32_t { Soft = 0, Hard = 1 };

class AffineNode : public EffectNode {
public:
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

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

    // Captured at prepare for the workers.
    Affine m_inverse;
    bool m_invertible = false;
    Interpolation m_mode = Interpolation::Linear;
    BorderMode m_border = BorderMode::Soft;
    RectI m_sourceBounds;
    double m_footX = 1, m_footY = 1;  // source pixels per output pixel along the output axes
};

class Transform2DNode final : public AffineNode {
public:
    enum Prop : std::uint32_t { kInterpolationMode = 0, kBorderMode = 1, kTransformMatrix = 2, kSharpness = 3 };
    static const EffectKind& Kind();
    Transform2DNode() : AffineNode(Kind(), 1) {}

protected:
    Matrix3x2 matrix() const override { return prop<Matrix3x2>(kTransformMatrix); }
    Interpolation interpolation() const override { return Interpolation(prop<std::uint32_t>(kInterpolationMode)); }
    BorderMode borderMode() const override { return BorderMode(prop<std::uint32_t>(kBorderMode)); }
};

class ScaleNode final : public AffineNode {
public:
    enum Prop : std::uint32_t { kScale = 0, kCenterPoint = 1, kInterpolationMode = 2, kBorderMode = 3, kSharpness = 4 };
    static const EffectKind& Kind();
    ScaleNode() : AffineNode(Kind(), 1) {}

protected:
    Matrix3x2 matrix() const override;
    Interpolation interpolation() const override { return Interpolation(prop<std::uint32_t>(kInterpolationMode)); }
    BorderMode borderMode() const override { return BorderMode(prop<std::uint32_t>(kBorderMode)); }
};

}  // namespace gfx::render

#pragma GCC visibility pop
