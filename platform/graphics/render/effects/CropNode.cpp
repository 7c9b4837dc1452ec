#include "platform/graphics/render/effects/CropNode.h"

#include <cfloat>
#include <cmath>

namespace gfx::render {
namespace {

double side(float v) { return v >= FLT_MAX ? HUGE_VAL : (v <= -FLT_MAX ? -HUGE_VAL : double(v)); }

// The part of pixel [p, p+1) inside [lo, hi).
float coverage(double p, double lo, double hi) {
    const double c = std::min(p + 1, hi) - std::max(p, lo);
    return c >= 1 ? 1.0f : (c > 0 ? float(c) : 0.0f);
}

}  // namespace

RectF CropNode::rect() const {
    const auto& v = prop<Vector4>(kSourceRectangle);
    RectF r{side(v.x), side(v.y), side(v.z), side(v.w)};
    // The hard border keeps whole pixels only: those whose centre lies inside.
    if (prop<std::uint32_t>(kBorderMode) == 1)
        r = {std::round(r.x0), std::round(r.y0), std::round(r.x1), std::round(r.y1)};
    return r;
}

RectF CropNode::boundsFromSources() const {
    const RectF s = EffectNode::boundsFromSources(), c = rect();
    RectF r{std::max(s.x0, c.x0), std::max(s.y0, c.y0), std::min(s.x1, c.x1), std::min(s.y1, c.y1)};
    return r.empty() ? RectF{} : r;
}

void CropNode::prepareSelf(const PrepareContext& ctx) {
    CropProperties::prepareSelf(ctx);
    m_rect = rect();
}

void CropNode::processRow(Pixel* row, int count, int x, int y) const {
    const float cy = coverage(y, m_rect.y0, m_rect.y1);
    for (int i = 0; i < count; ++i) {
        const float c = cy * coverage(x + i, m_rect.x0, m_rect.x1);
        if (c == 1.0f) continue;
        row[i] = {row[i].r * c, row[i].g * c, row[i].b * c, row[i].a * c};
    }
}

bool CropNode::leavesUnchanged(const RectI& r) const noexcept {
    // Whole pixels inside keep their values, and rounding gives them back when they are levels
    // of this precision already: so a crop to the bounds, as a drawn source rectangle often is,
    // costs nothing inside them.
    const bool inside = m_rect.x0 <= r.x0 && m_rect.y0 <= r.y0 && m_rect.x1 >= r.x1 && m_rect.y1 >= r.y1;
    return inside && (outputPrecision() == BufferPrecision::Precision32Float || inputValues().onLevels);
}

RectI CropNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    return intersect(output, roundOut(rect()));
}

RectI CropNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    return intersect(changed, roundOut(rect()));
}

}  // namespace gfx::render
