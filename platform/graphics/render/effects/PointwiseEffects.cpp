#include "platform/graphics/render/effects/PointwiseEffects.h"

#include <cmath>

namespace gfx::render {
namespace {

constexpr PropertyDesc kColorMatrixProps[] = {
    {ColorMatrixNode::kColorMatrix, "ColorMatrix", PropertyType::Matrix5x4, Matrix5x4{}},
    {ColorMatrixNode::kAlphaMode, "AlphaMode", PropertyType::Enum, std::uint32_t(0), 0, 1},
    {ColorMatrixNode::kClampOutput, "ClampOutput", PropertyType::Bool, false},
};

#define ORV_GAMMA_CHANNEL(C) \
    {GammaTransferNode::k##C##Amplitude, #C "Amplitude", PropertyType::Float, 1.0f}, \
    {GammaTransferNode::k##C##Exponent, #C "Exponent", PropertyType::Float, 1.0f}, \
    {GammaTransferNode::k##C##Offset, #C "Offset", PropertyType::Float, 0.0f}, \
    {GammaTransferNode::k##C##Disable, #C "Disable", PropertyType::Bool, false}

const PropertyDesc kGammaProps[] = {
    ORV_GAMMA_CHANNEL(Red), ORV_GAMMA_CHANNEL(Green), ORV_GAMMA_CHANNEL(Blue), ORV_GAMMA_CHANNEL(Alpha),
    {GammaTransferNode::kClampOutput, "ClampOutput", PropertyType::Bool, false},
};
#undef ORV_GAMMA_CHANNEL

inline float curve(float c, float amplitude, float exponent, float offset) noexcept {
    return amplitude * (exponent == 1.0f ? c : std::pow(c, exponent)) + offset;
}

}  // namespace

const EffectKind& ColorMatrixNode::Kind() {
    static const EffectKind kind{"ColorMatrix", kColorMatrixProps, 1};
    return kind;
}

void ColorMatrixNode::processRow(Pixel* row, int count, int, int) const {
    const Matrix5x4& mm = prop<Matrix5x4>(kColorMatrix);
    const auto& m = mm.m;
    const bool straight = prop<std::uint32_t>(kAlphaMode) == 1;
    const bool clamp = prop<bool>(kClampOutput);
    for (int i = 0; i < count; ++i) {
        Pixel p = straight ? unpremultiply(row[i]) : row[i];
        Pixel q{p.r * m[0][0] + p.g * m[1][0] + p.b * m[2][0] + p.a * m[3][0] + m[4][0],
                p.r * m[0][1] + p.g * m[1][1] + p.b * m[2][1] + p.a * m[3][1] + m[4][1],
                p.r * m[0][2] + p.g * m[1][2] + p.b * m[2][2] + p.a * m[3][2] + m[4][2],
                p.r * m[0][3] + p.g * m[1][3] + p.b * m[2][3] + p.a * m[3][3] + m[4][3]};
        if (clamp) {
            row[i] = clampStraightAndPremultiply(straight ? q : unpremultiply(q));
        } else {
            row[i] = straight ? premultiply(q) : q;
        }
    }
}

const EffectKind& GammaTransferNode::Kind() {
    static const EffectKind kind{"GammaTransfer", kGammaProps, 1};
    return kind;
}

void GammaTransferNode::prepareSelf(const PrepareContext& ctx) {
    PointwiseNode::prepareSelf(ctx);
    for (std::uint32_t c = 0; c < 4; ++c) {
        const std::uint32_t base = c * 4;
        m_curves[c] = {prop<float>(base), prop<float>(base + 1), prop<float>(base + 2), !prop<bool>(base + 3)};
    }
    m_clamp = prop<bool>(kClampOutput);
}

void GammaTransferNode::processRow(Pixel* row, int count, int, int) const {
    const Curve& r = m_curves[0];
    const Curve& g = m_curves[1];
    const Curve& b = m_curves[2];
    const Curve& a = m_curves[3];
    for (int i = 0; i < count; ++i) {
        Pixel s = unpremultiply(row[i]);
        if (r.enabled) s.r = curve(s.r, r.amplitude, r.exponent, r.offset);
        if (g.enabled) s.g = curve(s.g, g.amplitude, g.exponent, g.offset);
        if (b.enabled) s.b = curve(s.b, b.amplitude, b.exponent, b.offset);
        if (a.enabled) s.a = curve(s.a, a.amplitude, a.exponent, a.offset);
        row[i] = m_clamp ? clampStraightAndPremultiply(s) : premultiply(s);
    }
}

}  // namespace gfx::render
