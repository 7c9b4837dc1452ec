/*
 * Applies one list per channel to straight colour. Capturing builds each enabled channel's table
 * and, when input and output are both 8-bit, its result at all 256 levels. The kernel then looks
 * an opaque batch up by level, while other batches are unpremultiplied and evaluated through the
 * table.
 */
#include "platform/graphics/render/effects/TransferTableNode.h"

namespace gfx::render {

void TransferTableNode::captured(bool discrete, bool clamp) {
    m_clamp = clamp;
    m_identity = !clamp;
    m_tabled = inputValues().onLevels && outputPrecision() == BufferPrecision::Precision8UIntNormalized;
    for (Channel& c : m_channels) {
        // A discrete list is not an identity even when it is {0, 1}, since it is read differently.
        if (c.enabled && (discrete || c.values != std::vector<float>{0.0f, 1.0f})) m_identity = false;
        if (!c.enabled) continue;
        c.table = TransferTable(c.values, discrete);
        if (!m_tabled) continue;
        for (int level = 0; level < 256; ++level) c.levels[level] = float(level) * (1.0f / 255.0f);
        transferTablePlane(c.levels, 256, c.table);
    }
}

bool TransferTableNode::kernel(Planes& p, int count, float levels) const {
    if (m_identity) return false;  // the input's bits, which unpremultiplying again would not keep
    // Opaque levels unpremultiply to themselves, and each list is read at its level.
    const bool tabled = m_tabled && opaquePlane(p.a, count);
    if (!tabled) unpremultiplyPlanes(p, count);
    float* planes[4] = {p.r, p.g, p.b, p.a};
    for (int c = 0; c < 4; ++c) {
        if (!m_channels[c].enabled) continue;
        if (tabled) {
            tablePlane(planes[c], count, m_channels[c].levels);
        } else {
            transferTablePlane(planes[c], count, m_channels[c].table);
        }
    }
    // Needed on the tabled path too, as the alpha list may have made opaque pixels translucent.
    premultiplyPlanes(p, count, m_clamp, levels);
    return levels != 0.0f;
}

}  // namespace gfx::render
