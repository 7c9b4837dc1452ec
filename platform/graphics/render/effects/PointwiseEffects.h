#pragma once
// Point-wise colour effects: ColorMatrix and GammaTransfer.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D ColorMatrixEffect. AlphaMode follows Win2D: Premultiplied (0) applies the matrix to the
// premultiplied values directly, Straight (1) unpremultiplies first and premultiplies after.
class ColorMatrixNode final : public PointwiseNode {
public:
    enum Prop : std::uint32_t { kColorMatrix = 0, kAlphaMode = 1, kClampOutput = 2 };
    static const EffectKind& Kind();
    ColorMatrixNode() : PointwiseNode(Kind()) {}
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const override;

protected:
    void prepareSelf(const PrepareContext& ctx) override;

private:
    Matrix5x4 m_matrix;
    bool m_straight = false, m_clamp = false;
    MatrixTerms m_terms;
    bool m_sparse = false;  // m_terms may stand in for the matrix when the output is rounded
};

// Win2D GammaTransferEffect: C' = amplitude * C^exponent + offset per channel, on straight colours.
class GammaTransferNode final : public PointwiseNode {
public:
    // Four per channel (amplitude, exponent, offset, disable) for red, green, blue, alpha, then clamp.
    enum Prop : std::uint32_t {
        kRedAmplitude = 0, kRedExponent, kRedOffset, kRedDisable,
        kGreenAmplitude, kGreenExponent, kGreenOffset, kGreenDisable,
        kBlueAmplitude, kBlueExponent, kBlueOffset, kBlueDisable,
        kAlphaAmplitude, kAlphaExponent, kAlphaOffset, kAlphaDisable,
        kClampOutput,
    };
    static const EffectKind& Kind();
    GammaTransferNode() : PointwiseNode(Kind()) {}
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const override;

protected:
    void prepareSelf(const PrepareContext& ctx) override;

private:
    struct Curve {
        float amplitude, exponent, offset;
        bool enabled;
    };
    Curve m_curves[4] = {};
    bool m_clamp = false;
    bool m_linear = false;  // every enabled curve has exponent 1
    // With input on the 8-bit levels, each curve at every level, for opaque segments.
    bool m_tabled = false;
    float m_tables[4][256] = {};
};

// Clamps straight colour to [0, 1] ("clamping occurs in unpremultiplied space") and premultiplies.
inline Pixel clampStraightAndPremultiply(Pixel s) noexcept {
    auto c = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    float a = c(s.a);
    return {c(s.r) * a, c(s.g) * a, c(s.b) * a, a};
}

}  // namespace gfx::render

#pragma GCC visibility pop
