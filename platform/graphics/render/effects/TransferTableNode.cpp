#include "platform/graphics/render/effects/TransferTableNode.h"

namespace gfx::render {

void TransferTableNode::captured(bool discrete, bool clamp) noexcept {
    m_discrete = discrete;
    m_clamp = clamp;
    m_identity = !clamp;
    for (const Channel& c : m_channels)
        if (c.enabled && (discrete || c.values != std::vector<float>{0.0f, 1.0f})) m_identity = false;
}

bool TransferTableNode::kernel(Planes& p, int count, float levels) const {
    if (m_identity) return false;  // the input's bits, which unpremultiplying again would not keep
    unpremultiplyPlanes(p, count);
    float* planes[4] = {p.r, p.g, p.b, p.a};
    for (int c = 0; c < 4; ++c)
        if (m_channels[c].enabled) transferTablePlane(planes[c], count, {m_channels[c].values, m_discrete});
    premultiplyPlanes(p, count, m_clamp, levels);
    return levels != 0.0f;
}

}  // namespace gfx::render
