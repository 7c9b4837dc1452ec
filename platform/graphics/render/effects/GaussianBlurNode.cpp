#include "platform/graphics/render/effects/GaussianBlurNode.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/Simd.h"
#include "platform/graphics/render/effects/BlurMath.h"
#include "platform/graphics/render/effects/BoxReduceNode.h"

namespace gfx::render {
namespace {

// Larger windows are split by splitting the output part, down to parts of this side.
constexpr std::int64_t kMaxWindowPixels = std::int64_t(1) << 21;
constexpr int kMinSplitSide = 64;

using v8 = simd::vf8;
ORV_INLINE v8 ld(const float* p) noexcept { return simd::load<v8>(p); }
ORV_INLINE void st(float* p, v8 v) noexcept { simd::store(p, v); }
ORV_INLINE v8 bc(float x) noexcept { return simd::splat<v8>(x); }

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

// Direct2D's faster modes pre-scale "at relatively small radii", Quality only "with large blur
// radii". Ours: Speed and Balanced pre-scale past a deviation of 16, Quality past 64, and every
// mode runs the full kernel below that. Pre-scaled, blocks of f x f pixels (f a quarter of the
// deviation) are averaged, blurred over the blocks with what is left of the deviation once the
// block average and the bilinear enlargement have added theirs ((f^2 - 1) / 12 and f^2 / 6
// square pixels), and enlarged bilinearly between block centres. The kernel over the blocks
// then keeps a deviation of about four blocks, and the cost no longer grows with the deviation.
constexpr float kPrescaleFast = 16, kPrescaleQuality = 64;

// The deviation in blocks of the kernel over f x f blocks.
float blockDeviation(float deviation, int f) noexcept {
    const double d = double(deviation), b = double(f);
    return float(std::sqrt(std::max(d * d - (b * b - 1) / 12 - b * b / 6, 1.0)) / b);
}

}  // namespace

GaussianBlurNode::GaussianBlurNode() = default;
GaussianBlurNode::~GaussianBlurNode() = default;

int GaussianBlurNode::prescaleOf(float deviation, BlurOptimization optimization) noexcept {
    const float threshold = optimization == BlurOptimization::Quality ? kPrescaleQuality : kPrescaleFast;
    return deviation > threshold ? std::max(2, int(deviation / 4)) : 1;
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

int GaussianBlurNode::reach() const noexcept {
    // Pre-scaled, a pixel reaches its block's neighbours' kernels and the enlargement's block.
    const float deviation = prop<float>(kBlurAmount);
    const int f = prescaleOf(deviation, BlurOptimization(prop<std::uint32_t>(kOptimization)));
    return f > 1 ? (radiusOf(blockDeviation(deviation, f)) + 2) * f : radiusOf(deviation);
}

RectI GaussianBlurNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    const int r = reach();
    if (!hard()) return inflate(output, r, r);
    const RectI sb = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    const RectI o = intersect(output, sb);
    return o.empty() ? RectI{} : intersect(inflate(o, r, r), sb);
}

RectI GaussianBlurNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    // Mirrored taps land within the reach of the edge they mirror, so the reach covers them.
    const int r = reach();
    const RectI grown = inflate(changed, r, r);
    if (!hard()) return grown;
    return intersect(grown, sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{});
}

void GaussianBlurNode::prepareSources(const PrepareContext& ctx) {
    EffectNode::prepareSources(ctx);
    const float deviation = prop<float>(kBlurAmount);
    const int f = prescaleOf(deviation, BlurOptimization(prop<std::uint32_t>(kOptimization)));
    if (f == 1) {
        m_reduce.reset();
        return;
    }
    if (!m_reduce) m_reduce = std::make_shared<BoxReduceNode>();
    if (m_reduce->source(0) != source(0)) m_reduce->setSource(0, source(0));
    // Mirrored blocks are needed as far as the blocks' kernel reaches past the source.
    m_reduce->configure(f, hard(), radiusOf(blockDeviation(deviation, f)) + 2);
    m_reduce->prepare(ctx);
}

void GaussianBlurNode::markSourcesDrawn(RealizationId device) {
    EffectNode::markSourcesDrawn(device);
    if (m_reduce) m_reduce->markDrawn(device);
}

void GaussianBlurNode::prepareSelf(const PrepareContext& ctx) {
    GaussianBlurProperties::prepareSelf(ctx);
    const float deviation = prop<float>(kBlurAmount);
    m_factor = m_reduce ? prescaleOf(deviation, BlurOptimization(prop<std::uint32_t>(kOptimization))) : 1;
    const float kernel = m_factor > 1 ? blockDeviation(deviation, m_factor) : deviation;
    m_radius = radiusOf(kernel);
    m_hard = hard();
    m_weights = m_radius > 0 ? weightsOf(kernel) : std::vector<float>{};
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

void GaussianBlurNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    if (m_radius == 0) {
        sourceRaw(0)->render(part, scratch);  // a deviation of 0 turns the effect off
    } else if (m_factor > 1) {
        renderPrescaled(part, scratch);
    } else {
        renderPart(part, scratch);
    }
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
    fillBorderedWindow(*sourceRaw(0), win, m_sourceBounds, m_hard, scratch);
    blurWindow(win, out, scratch);
}

void GaussianBlurNode::blurWindow(const TileView& win, const TileView& out, Scratch& scratch) const {
    // Columns first, over the window's width: the tile is wider than tall, so the margin costs
    // less this way round. Then rows, from the middle buffer into the output.
    const int r = m_radius;
    Scratch::Buffer midBuf = scratch.acquire(std::size_t(win.width) * std::size_t(out.height));
    const float* w = m_weights.data();
    const std::ptrdiff_t winStride = 4 * win.stride, midStride = 4 * std::ptrdiff_t(win.width);
    for (int y = 0; y < out.height; ++y)
        blurLine(floats(win.row(out.y0 + y)), winStride, w, r, floats(midBuf.data()) + y * midStride, 4 * win.width);
    for (int y = 0; y < out.height; ++y)
        blurLine(floats(midBuf.data()) + y * midStride + 4 * r, 4, w, r, floats(out.row(out.y0 + y)), 4 * out.width);
}

void GaussianBlurNode::renderPrescaled(const TileView& out, Scratch& scratch) const {
    const int f = m_factor, r = m_radius;
    // Output pixel x lies between the centres ((i + 0.5) f) of blocks i and i + 1, i = cell(x).
    auto cell = [f](int x) { return floorDiv(2 * std::int64_t(x) + 1 - f, 2 * std::int64_t(f)); };
    auto frac = [f](int x, int i) {
        return float(2 * std::int64_t(x) + 1 - f - 2 * std::int64_t(f) * i) / float(2 * f);
    };
    const RectI cells{cell(out.x0), cell(out.y0), cell(out.x0 + out.width - 1) + 2, cell(out.y0 + out.height - 1) + 2};
    const RectI window = inflate(cells, r, r);
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(window.area()));
    const TileView win{winBuf.data(), window.width(), window.x0, window.y0, window.width(), window.height()};
    m_reduce->render(win, scratch);
    Scratch::Buffer blurBuf = scratch.acquire(std::size_t(cells.area()));
    const TileView blurred{blurBuf.data(), cells.width(), cells.x0, cells.y0, cells.width(), cells.height()};
    blurWindow(win, blurred, scratch);
    for (int y = out.y0; y < out.y0 + out.height; ++y) {
        const int j = cell(y);
        const float fy = frac(y, j), gy = 1 - fy;
        const Pixel* r0 = blurred.row(j);
        const Pixel* r1 = blurred.row(j + 1);
        Pixel* dst = out.row(y);
        for (int x = out.x0; x < out.x0 + out.width; ++x) {
            const int i = cell(x) - cells.x0;
            const float fx = frac(x, i + cells.x0), gx = 1 - fx;
            const Pixel &a = r0[i], &b = r0[i + 1], &c = r1[i], &d = r1[i + 1];
            dst[x - out.x0] = {(a.r * gx + b.r * fx) * gy + (c.r * gx + d.r * fx) * fy,
                               (a.g * gx + b.g * fx) * gy + (c.g * gx + d.g * fx) * fy,
                               (a.b * gx + b.b * fx) * gy + (c.b * gx + d.b * fx) * fy,
                               (a.a * gx + b.a * fx) * gy + (c.a * gx + d.a * fx) * fy};
        }
    }
}

}  // namespace gfx::render
