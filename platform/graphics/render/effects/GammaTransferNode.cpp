/*
 * Applies a separate amplitude, exponent and offset curve to each channel of straight colour,
 * skipping disabled ones. Preparation gathers the curves and picks the cheapest route the values
 * allow, which the row functions then follow. With no real exponent, one linear pass does
 * everything. Otherwise colour is unpremultiplied, curved and premultiplied again, with tables
 * replacing the power for opaque runs when the input is on levels and the output is 8-bit.
 */
#include "platform/graphics/render/effects/GammaTransferNode.h"

#include <cmath>

namespace gfx::render {

void GammaTransferNode::prepareSelf(const PrepareContext& ctx) {
    GammaTransferProperties::prepareSelf(ctx);
    const Values& v = values();
    m_curves[0] = {v.redAmplitude, v.redExponent, v.redOffset, !v.redDisable};
    m_curves[1] = {v.greenAmplitude, v.greenExponent, v.greenOffset, !v.greenDisable};
    m_curves[2] = {v.blueAmplitude, v.blueExponent, v.blueOffset, !v.blueDisable};
    m_curves[3] = {v.alphaAmplitude, v.alphaExponent, v.alphaOffset, !v.alphaDisable};
    m_linear = true;
    // A disabled curve counts as linear whatever its exponent, so one unused power does not force
    // the slow route.
    for (const Curve& c : m_curves) m_linear = m_linear && (!c.enabled || c.exponent == 1.0f);
    m_tabled = !m_linear && inputValues().onLevels && outputPrecision() == BufferPrecision::Precision8UIntNormalized;
    if (m_tabled)
        for (int c = 0; c < 4; ++c)
            if (m_curves[c].enabled)
                powerTable(m_tables[c], m_curves[c].amplitude, m_curves[c].exponent, m_curves[c].offset);
}

void GammaTransferNode::processPlanes(Planes& planes, int count, int x, int y) const {
    processPlanesAt(BufferPrecision::Precision32Float, planes, count, x, y);
}

void GammaTransferNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const {
    const float levels = unormLevels(precision);
    if (m_linear) {  // no power: the whole effect in one pass
        LinearTransfer curves[4];
        for (int c = 0; c < 4; ++c) curves[c] = {m_curves[c].amplitude, m_curves[c].offset, m_curves[c].enabled};
        // The last argument holds only when the input is on levels and this call writes the
        // precision the node was prepared for.
        linearTransferPlanes(curves, values().clampOutput, planes, count, levels,
                             inputValues().onLevels && precision == outputPrecision());
    } else {
        // Opaque levels unpremultiply to themselves, and each curve is read from its table.
        const bool tabled = m_tabled && opaquePlane(planes.a, count);
        if (!tabled) unpremultiplyPlanes(planes, count);
        float* channels[4] = {planes.r, planes.g, planes.b, planes.a};
        for (int c = 0; c < 4; ++c) {
            const Curve& curve = m_curves[c];
            if (!curve.enabled) continue;
            // An exponent of 1 needs no power, so that channel is computed directly even in a
            // tabled run.
            if (tabled && curve.exponent != 1.0f) {
                tablePlane(channels[c], count, m_tables[c]);
            } else {
                transferPlane(channels[c], count, curve.amplitude, curve.exponent, curve.offset);
            }
        }
        // Needed after a tabled run too, because the alpha curve may have made opaque pixels
        // translucent.
        premultiplyPlanes(planes, count, values().clampOutput, levels);
    }
    if (levels == 0.0f) quantizePlanes(precision, planes, count);
}

}  // namespace gfx::render
