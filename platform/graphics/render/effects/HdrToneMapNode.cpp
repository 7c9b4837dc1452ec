#include "platform/graphics/render/effects/HdrToneMapNode.h"

#include <algorithm>
#include <cmath>

namespace gfx::render {
namespace {

// SMPTE ST 2084 on absolute luminance, 10000 nits = 1.
constexpr float kM1 = 2610.0f / 16384, kM2 = 2523.0f / 4096 * 128;
constexpr float kC1 = 3424.0f / 4096, kC2 = 2413.0f / 4096 * 32, kC3 = 2392.0f / 4096 * 32;
constexpr float kScRgbNits = 80;

float pqFromNits(float nits) noexcept {
    const float y = std::pow(std::clamp(nits / 10000, 0.0f, 1.0f), kM1);
    return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

float nitsFromPq(float e) noexcept {
    const float p = std::pow(std::clamp(e, 0.0f, 1.0f), 1 / kM2);
    return 10000 * std::pow(std::max(p - kC1, 0.0f) / (kC2 - kC3 * p), 1 / kM1);
}

}  // namespace

void HdrToneMapNode::prepareSelf(const PrepareContext& ctx) {
    HdrToneMapProperties::prepareSelf(ctx);
    const auto& v = values();
    m_maps = v.outputMaxLuminance > 0 && v.inputMaxLuminance > v.outputMaxLuminance;
    if (!m_maps) return;
    m_inputPq = pqFromNits(v.inputMaxLuminance);
    m_maxLum = pqFromNits(v.outputMaxLuminance) / m_inputPq;
    // BT.2390's knee, kept at or above 0 for targets far below the source's peak.
    m_knee = std::max(1.5f * m_maxLum - 0.5f, 0.0f);
}

float HdrToneMapNode::mapNits(float nits) const noexcept {
    if (!m_maps || !(nits > 0)) return nits;
    const float e1 = std::min(pqFromNits(nits) / m_inputPq, 1.0f);
    if (e1 < m_knee) return nits;
    // The Hermite spline from the knee (slope 1) to maxLum at 1 (slope 0).
    const float t = (e1 - m_knee) / (1 - m_knee), t2 = t * t, t3 = t2 * t;
    const float e2 = (2 * t3 - 3 * t2 + 1) * m_knee + (t3 - 2 * t2 + t) * (1 - m_knee) + (-2 * t3 + 3 * t2) * m_maxLum;
    return nitsFromPq(e2 * m_inputPq);
}

bool HdrToneMapNode::kernel(Planes& planes, int count, float) const {
    if (!m_maps) return false;
    for (int i = 0; i < count; ++i) {
        const float a = planes.a[i];
        if (!(a > 0)) continue;
        // Premultiplied: the straight maximum is max / a, and one ratio scales both forms alike.
        const float m = std::max({planes.r[i], planes.g[i], planes.b[i]}) / a;
        if (!(m > 0) || !std::isfinite(m)) continue;
        const float nits = m * kScRgbNits;
        const float k = mapNits(nits) / nits;
        planes.r[i] *= k;
        planes.g[i] *= k;
        planes.b[i] *= k;
    }
    return false;
}

}  // namespace gfx::render
