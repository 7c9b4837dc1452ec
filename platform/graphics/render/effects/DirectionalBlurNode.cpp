#include "platform/graphics/render/effects/DirectionalBlurNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/BlurMath.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"

namespace gfx::render {

std::vector<DirectionalBlurNode::Tap> DirectionalBlurNode::tapsOf(float deviation, float angle) {
    const int r = GaussianBlurNode::radiusOf(deviation);
    if (r == 0) return {{0, 0, 1.0f}};
    const std::vector<float> w = GaussianBlurNode::weightsOf(deviation);
    // Counterclockwise on the screen, whose y axis points down.
    // A float angle never lands on a multiple of pi / 2; what comes within a float ulp of one is
    // taken as lying on the axis, rather than spreading weights of 1e-8 onto the next pixels.
    auto snap = [](double v) { return std::fabs(v) < 1e-6 ? 0.0 : v; };
    const double cx = snap(std::cos(double(angle))), cy = snap(-std::sin(double(angle)));
    // A NaN (or infinite) angle has no direction: the blur gives NaN, from a tap on the pixel.
    if (!std::isfinite(cx) || !std::isfinite(cy)) return {{0, 0, std::numeric_limits<float>::quiet_NaN()}};
    std::map<std::pair<int, int>, double> taps;
    for (int k = -r; k <= r; ++k) {
        const double px = k * cx, py = k * cy;
        const double fx0 = std::floor(px), fy0 = std::floor(py);
        const double fx = px - fx0, fy = py - fy0, wk = w[std::size_t(std::abs(k))];
        const int x0 = int(fx0), y0 = int(fy0);
        taps[{y0, x0}] += wk * (1 - fx) * (1 - fy);
        taps[{y0, x0 + 1}] += wk * fx * (1 - fy);
        taps[{y0 + 1, x0}] += wk * (1 - fx) * fy;
        taps[{y0 + 1, x0 + 1}] += wk * fx * fy;
    }
    std::vector<Tap> out;
    for (const auto& [at, weight] : taps)
        if (weight > 0) out.push_back({at.second, at.first, float(weight)});
    return out;
}

bool DirectionalBlurNode::hard() const noexcept {
    return BorderMode(prop<std::uint32_t>(kBorderMode)) == BorderMode::Hard;
}

DirectionalBlurNode::Reach DirectionalBlurNode::reach() const {
    Reach r;
    for (const Tap& t : tapsOf(prop<float>(kBlurAmount), prop<float>(kAngle))) {
        r.left = std::max(r.left, -t.dx), r.right = std::max(r.right, t.dx);
        r.top = std::max(r.top, -t.dy), r.bottom = std::max(r.bottom, t.dy);
    }
    return r;
}

RectF DirectionalBlurNode::boundsFromSources() const {
    const RectF s = EffectNode::boundsFromSources();
    if (s.empty() || hard()) return s;
    // Transparent beyond the source, so the blur spreads past its edges by the taps' reach.
    const Reach r = reach();
    return {s.x0 - r.right, s.y0 - r.bottom, s.x1 + r.left, s.y1 + r.top};
}

RectI DirectionalBlurNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    const Reach r = reach();
    const RectI o = output.empty()
                        ? output
                        : RectI{output.x0 - r.left, output.y0 - r.top, output.x1 + r.right, output.y1 + r.bottom};
    if (!hard()) return o;
    const RectI sb = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    // Mirrored taps come back inside the source, within the reach of its edge.
    return intersect(output, sb).empty() ? RectI{} : intersect(o, sb);
}

RectI DirectionalBlurNode::invalidatedOutputRect(std::uint32_t, const RectI& c) const {
    const Reach r = reach();
    // Mirrored taps reach as far as direct ones, so the symmetric reach covers a hard border too.
    const int x = std::max(r.left, r.right), y = std::max(r.top, r.bottom);
    const RectI grown = hard() ? inflate(c, x, y)
                               : (c.empty() ? c : RectI{c.x0 - r.right, c.y0 - r.bottom, c.x1 + r.left, c.y1 + r.top});
    return hard() ? intersect(grown, sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{}) : grown;
}

void DirectionalBlurNode::prepareSelf(const PrepareContext& ctx) {
    DirectionalBlurProperties::prepareSelf(ctx);
    m_taps = tapsOf(values().blurAmount, values().angle);
    m_reach = reach();
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

void DirectionalBlurNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    const RectI valid = RectI::fromSize(part.x0, part.y0, part.width, part.height);
    if (m_taps.size() == 1 && m_taps[0].dx == 0 && m_taps[0].dy == 0 && m_taps[0].weight == 1.0f) {
        sourceRaw(0)->render(part, scratch);
        return;
    }
    const Reach& r = m_reach;
    const bool isHard = BorderMode(values().borderMode) == BorderMode::Hard;
    // A hard window mirrors symmetrically, so it reaches equally both ways.
    const int mx = isHard ? std::max(r.left, r.right) : 0, my = isHard ? std::max(r.top, r.bottom) : 0;
    const RectI window = isHard ? inflate(valid, mx, my)
                                : RectI{valid.x0 - r.left, valid.y0 - r.top, valid.x1 + r.right, valid.y1 + r.bottom};
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(window.area()));
    const TileView win{winBuf.data(), window.width(), window.x0, window.y0, window.width(), window.height()};
    fillBorderedWindow(*sourceRaw(0), win, m_sourceBounds, isHard, scratch);
    const int n = 4 * valid.width();
    for (int y = valid.y0; y < valid.y1; ++y) {
        float* o = reinterpret_cast<float*>(part.row(y));
        std::fill(o, o + n, 0.0f);
        for (const Tap& t : m_taps) {
            const float* s = reinterpret_cast<const float*>(win.row(y + t.dy) + (valid.x0 + t.dx - window.x0));
            const float w = t.weight;
            for (int i = 0; i < n; ++i) o[i] += w * s[i];
        }
    }
}

}  // namespace gfx::render
