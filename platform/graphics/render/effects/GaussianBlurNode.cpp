#include "platform/graphics/render/effects/GaussianBlurNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/Simd.h"

namespace gfx::render {
namespace {

// Direct2D's range for the deviation; Optimization is Balanced by default.
constexpr PropertyDesc kBlurProps[] = {
    {GaussianBlurNode::kBlurAmount, "BlurAmount", PropertyType::Float, 3.0f, 0, 250},
    {GaussianBlurNode::kOptimization, "Optimization", PropertyType::Enum, std::uint32_t(1), 0, 2},
    {GaussianBlurNode::kBorderMode, "BorderMode", PropertyType::Enum, std::uint32_t(0), 0, 1},
};

// Larger windows are split by splitting the output part, down to parts of this side.
constexpr std::int64_t kMaxWindowPixels = std::int64_t(1) << 21;
constexpr int kMinSplitSide = 64;

typedef float v8 __attribute__((vector_size(32)));
ORV_INLINE v8 ld(const float* p) noexcept {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
ORV_INLINE void st(float* p, v8 v) noexcept { std::memcpy(p, &v, sizeof v); }
ORV_INLINE v8 bc(float x) noexcept { return v8{x, x, x, x, x, x, x, x}; }

// One pass of the symmetric kernel along a line of floats: out[j] = w[0] c[j] +
// sum_k w[k] (c[j - k step] + c[j + k step]). Four vectors are summed at once to hide the
// latency of the additions; the tail adds in the same order, so every lane gets the same bits.
ORV_KERNEL void blurLine(const float* c, std::ptrdiff_t step, const float* w, int r, float* out, int n) noexcept {
    int j = 0;
    const v8 w0 = bc(w[0]);
    for (; j + 32 <= n; j += 32) {
        const float* p = c + j;
        v8 a0 = w0 * ld(p), a1 = w0 * ld(p + 8), a2 = w0 * ld(p + 16), a3 = w0 * ld(p + 24);
        for (int k = 1; k <= r; ++k) {
            const float* u = p - k * step;
            const float* d = p + k * step;
            const v8 wk = bc(w[k]);
            a0 = a0 + wk * (ld(u) + ld(d));
            a1 = a1 + wk * (ld(u + 8) + ld(d + 8));
            a2 = a2 + wk * (ld(u + 16) + ld(d + 16));
            a3 = a3 + wk * (ld(u + 24) + ld(d + 24));
        }
        st(out + j, a0), st(out + j + 8, a1), st(out + j + 16, a2), st(out + j + 24, a3);
    }
    for (; j + 8 <= n; j += 8) {
        const float* p = c + j;
        v8 a = w0 * ld(p);
        for (int k = 1; k <= r; ++k) a = a + bc(w[k]) * (ld(p - k * step) + ld(p + k * step));
        st(out + j, a);
    }
    for (; j < n; ++j) {
        const float* p = c + j;
        float a = w[0] * p[0];
        for (int k = 1; k <= r; ++k) a = a + w[k] * (p[-k * step] + p[k * step]);
        out[j] = a;
    }
}

inline float* floats(Pixel* p) noexcept { return reinterpret_cast<float*>(p); }

// Direct2D's hard border extends the input with a mirror: ... c b a | a b c ... | c b a ...
inline int mirror(int v, int lo, int hi) noexcept {
    const std::int64_t n = std::int64_t(hi) - lo, period = 2 * n;
    std::int64_t t = (std::int64_t(v) - lo) % period;
    if (t < 0) t += period;
    if (t >= n) t = period - 1 - t;
    return lo + int(t);
}

}  // namespace

const EffectKind& GaussianBlurNode::Kind() {
    static const EffectKind kind{"GaussianBlur", kBlurProps, 1};
    return kind;
}

int GaussianBlurNode::radiusOf(float deviation) noexcept {
    return deviation > 0 ? int(std::ceil(3.0 * double(deviation))) : 0;
}

std::vector<float> GaussianBlurNode::weightsOf(float deviation) {
    const int r = radiusOf(deviation);
    std::vector<double> g(std::size_t(r) + 1);
    double sum = 0;
    for (int k = 0; k <= r; ++k) {
        g[std::size_t(k)] = std::exp(-double(k) * k / (2.0 * double(deviation) * deviation));
        sum += k == 0 ? g[0] : 2 * g[std::size_t(k)];
    }
    std::vector<float> w(g.size());
    for (std::size_t k = 0; k < g.size(); ++k) w[k] = float(g[k] / sum);
    return w;
}

RectF GaussianBlurNode::boundsFromSources() const {
    const RectF s = EffectNode::boundsFromSources();
    const int r = radius();
    if (s.empty() || hard() || r == 0) return s;
    // The soft border pads with transparent black, so the blur spreads past the input's edge.
    return {s.x0 - r, s.y0 - r, s.x1 + r, s.y1 + r};
}

RectI GaussianBlurNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    const int r = radius();
    if (!hard()) return inflate(output, r, r);
    const RectI sb = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    const RectI o = intersect(output, sb);
    return o.empty() ? RectI{} : intersect(inflate(o, r, r), sb);
}

RectI GaussianBlurNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    // Mirrored taps land within the radius of the edge they mirror, so the radius covers them.
    const int r = radius();
    const RectI grown = inflate(changed, r, r);
    if (!hard()) return grown;
    return intersect(grown, sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{});
}

void GaussianBlurNode::prepareSelf(const PrepareContext& ctx) {
    EffectNode::prepareSelf(ctx);
    // Every optimisation mode gets the full kernel: Direct2D's faster modes only approximate it.
    const float deviation = prop<float>(kBlurAmount);
    m_radius = radiusOf(deviation);
    m_hard = hard();
    m_weights = m_radius > 0 ? weightsOf(deviation) : std::vector<float>{};
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

void GaussianBlurNode::renderEffect(const TileView& out, Scratch& scratch) const {
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI valid = intersect(tile, preparedBounds());
    if (valid != tile) clearTile(out);
    if (valid.empty() || !sourceRaw(0)) return;
    const TileView part = out.sub(valid.x0, valid.y0, valid.width(), valid.height());
    if (m_radius == 0) {
        sourceRaw(0)->render(part, scratch);  // a deviation of 0 turns the effect off
        return;
    }
    renderPart(part, scratch);
}

// The source over `window`: transparent (soft) or mirrored (hard) beyond the source's bounds.
void GaussianBlurNode::fillWindow(const TileView& window, Scratch& scratch) const {
    const RectI w = RectI::fromSize(window.x0, window.y0, window.width, window.height);
    const RectI f = intersect(w, m_sourceBounds);
    if (f != w && !m_hard) clearTile(window);
    if (f.empty()) return;
    sourceRaw(0)->render(window.sub(f.x0, f.y0, f.width(), f.height()), scratch);
    if (!m_hard || f == w) return;
    // The output lies inside the source here, so every mirrored tap falls inside `f`.
    const RectI& sb = m_sourceBounds;
    for (int y = f.y0; y < f.y1; ++y) {
        Pixel* row = window.row(y);
        for (int x = w.x0; x < f.x0; ++x) row[x - w.x0] = row[mirror(x, sb.x0, sb.x1) - w.x0];
        for (int x = f.x1; x < w.x1; ++x) row[x - w.x0] = row[mirror(x, sb.x0, sb.x1) - w.x0];
    }
    for (int y = w.y0; y < w.y1; ++y)
        if (y < f.y0 || y >= f.y1) std::copy_n(window.row(mirror(y, sb.y0, sb.y1)), window.width, window.row(y));
}

void GaussianBlurNode::renderPart(const TileView& out, Scratch& scratch) const {
    const int r = m_radius;
    const RectI part = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI window = inflate(part, r, r);
    if (window.area() > kMaxWindowPixels && std::max(out.width, out.height) > kMinSplitSide) {
        // A wide kernel: halve the part so that its window stays within bounds.
        if (out.width >= out.height) {
            const int h = out.width / 2;
            renderPart(out.sub(out.x0, out.y0, h, out.height), scratch);
            renderPart(out.sub(out.x0 + h, out.y0, out.width - h, out.height), scratch);
        } else {
            const int h = out.height / 2;
            renderPart(out.sub(out.x0, out.y0, out.width, h), scratch);
            renderPart(out.sub(out.x0, out.y0 + h, out.width, out.height - h), scratch);
        }
        return;
    }
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(window.area()));
    const TileView win{winBuf.data(), window.width(), window.x0, window.y0, window.width(), window.height()};
    fillWindow(win, scratch);
    // Columns first, over the window's width: the tile is wider than tall, so the margin costs
    // less this way round. Then rows, from the middle buffer into the output.
    Scratch::Buffer midBuf = scratch.acquire(std::size_t(window.width()) * std::size_t(out.height));
    const float* w = m_weights.data();
    const std::ptrdiff_t winStride = 4 * win.stride;
    for (int y = 0; y < out.height; ++y)
        blurLine(floats(win.row(out.y0 + y)), winStride, w, r, floats(midBuf.data()) + std::ptrdiff_t(y) * 4 * window.width(),
                 4 * window.width());
    for (int y = 0; y < out.height; ++y)
        blurLine(floats(midBuf.data()) + std::ptrdiff_t(y) * 4 * window.width() + 4 * r, 4, w, r, floats(out.row(out.y0 + y)),
                 4 * out.width);
}

}  // namespace gfx::render
