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

}  // namespace

const EffectKind& ColorMatrixNode::Kind() {
    static const EffectKind kind{"ColorMatrix", kColorMatrixProps, 1};
    return kind;
}

void ColorMatrixNode::prepareSelf(const PrepareContext& ctx) {
    PointwiseNode::prepareSelf(ctx);
    m_matrix = prop<Matrix5x4>(kColorMatrix);
    m_straight = prop<std::uint32_t>(kAlphaMode) == 1;
    m_clamp = prop<bool>(kClampOutput);
    m_terms = MatrixTerms(m_matrix.m, inputValues().onLevels);
    int terms = 0;
    bool kept = false;
    for (const MatrixTerms::Row& row : m_terms.rows) terms += row.count, kept = kept || row.kept;
    // Dense matrices run faster as the straight formula.
    m_sparse = !m_straight && !m_clamp && inputValues().finite && (kept || terms <= 12);
}

void ColorMatrixNode::processPlanes(Planes& planes, int count, int x, int y) const {
    processPlanesAt(BufferPrecision::Precision32Float, planes, count, x, y);
}

void ColorMatrixNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const {
    const float levels = unormLevels(precision);
    if (m_sparse && levels != 0.0f && precision == outputPrecision()) {
        matrixTermsPlanes(m_terms, planes, count, levels);
        return;
    }
    colorMatrixPlanes(m_matrix.m, m_straight, m_clamp, planes, count, levels);
    if (levels == 0.0f) quantizePlanes(precision, planes, count);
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
    m_linear = true;
    for (const Curve& c : m_curves) m_linear = m_linear && (!c.enabled || c.exponent == 1.0f);
    m_tabled = !m_linear && inputValues().onLevels && outputPrecision() == BufferPrecision::Precision8UIntNormalized;
    if (m_tabled)
        for (int c = 0; c < 4; ++c)
            if (m_curves[c].enabled) powerTable(m_tables[c], m_curves[c].amplitude, m_curves[c].exponent, m_curves[c].offset);
}

void GammaTransferNode::processPlanes(Planes& planes, int count, int x, int y) const {
    processPlanesAt(BufferPrecision::Precision32Float, planes, count, x, y);
}

void GammaTransferNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const {
    const float levels = unormLevels(precision);
    if (m_linear) {  // no power: the whole effect in one pass
        LinearTransfer curves[4];
        for (int c = 0; c < 4; ++c) curves[c] = {m_curves[c].amplitude, m_curves[c].offset, m_curves[c].enabled};
        linearTransferPlanes(curves, m_clamp, planes, count, levels,
                             inputValues().onLevels && precision == outputPrecision());
    } else {
        // Opaque levels unpremultiply to themselves, and each curve is read from its table.
        const bool tabled = m_tabled && opaquePlane(planes.a, count);
        if (!tabled) unpremultiplyPlanes(planes, count);
        float* channels[4] = {planes.r, planes.g, planes.b, planes.a};
        for (int c = 0; c < 4; ++c) {
            const Curve& curve = m_curves[c];
            if (!curve.enabled) continue;
            if (tabled && curve.exponent != 1.0f) {
                tablePlane(channels[c], count, m_tables[c]);
            } else {
                transferPlane(channels[c], count, curve.amplitude, curve.exponent, curve.offset);
            }
        }
        premultiplyPlanes(planes, count, m_clamp, levels);
    }
    if (levels == 0.0f) quantizePlanes(precision, planes, count);
}

}  // namespace gfx::render
