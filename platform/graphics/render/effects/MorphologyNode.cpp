#include "platform/graphics/render/effects/MorphologyNode.h"

#include <algorithm>

#include "platform/graphics/render/Scratch.h"

namespace gfx::render {
namespace {

struct Min {
    static float apply(float a, float b) noexcept { return a < b ? a : b; }
};
struct Max {
    static float apply(float a, float b) noexcept { return a > b ? a : b; }
};

inline void combine2(const float* a, const float* b, float* out, int width, auto op) noexcept {
    for (int c = 0; c < width; ++c) out[c] = op(a[c], b[c]);
}

// van Herk / Gil-Werman: in blocks of k elements from the first, g holds the running extremum
// from each block's start and h the one to its end; the window [i, i + k - 1] spans at most two
// blocks, so its extremum is op(h[i], g[i + k - 1]): three operations per element for any k.
template <typename Op>
void running(const float* in, std::ptrdiff_t stride, int width, int k, int n, float* out, std::ptrdiff_t outStride,
             float* g, float* h) noexcept {
    const auto op = [](float a, float b) { return Op::apply(a, b); };
    if (k == 1) {
        for (int i = 0; i < n; ++i) std::copy_n(in + i * stride, width, out + i * outStride);
        return;
    }
    if ((k == 2 || k == 3) && stride == width && outStride == width) {
        // Short windows over contiguous elements directly, as one flat loop.
        const int total = n * width;
        if (k == 2) {
            for (int i = 0; i < total; ++i) out[i] = op(in[i], in[i + width]);
        } else {
            for (int i = 0; i < total; ++i) out[i] = op(op(in[i], in[i + width]), in[i + 2 * width]);
        }
        return;
    }
    if (k == 2 || k == 3) {
        // Short windows directly: fewer operations than the blocks need.
        for (int i = 0; i < n; ++i) {
            float* o = out + i * outStride;
            combine2(in + i * stride, in + (i + 1) * stride, o, width, op);
            if (k == 3) combine2(o, in + (i + 2) * stride, o, width, op);
        }
        return;
    }
    const int m = n + k - 1;
    const std::ptrdiff_t w = width;
    for (int j = 0; j < m; ++j) {
        const float* src = in + j * stride;
        if (j % k == 0)
            std::copy_n(src, width, g + j * w);
        else
            combine2(g + (j - 1) * w, src, g + j * w, width, op);
    }
    for (int j = m - 1; j >= 0; --j) {
        const float* src = in + j * stride;
        if (j % k == k - 1 || j == m - 1)
            std::copy_n(src, width, h + j * w);
        else
            combine2(h + (j + 1) * w, src, h + j * w, width, op);
    }
    for (int i = 0; i < n; ++i) combine2(h + i * w, g + (i + k - 1) * w, out + i * outStride, width, op);
}

inline float* floats(Pixel* p) noexcept { return reinterpret_cast<float*>(p); }

}  // namespace

void runningMin(const float* in, std::ptrdiff_t stride, int width, int k, int n, float* out, std::ptrdiff_t outStride,
                float* g, float* h) noexcept {
    running<Min>(in, stride, width, k, n, out, outStride, g, h);
}
void runningMax(const float* in, std::ptrdiff_t stride, int width, int k, int n, float* out, std::ptrdiff_t outStride,
                float* g, float* h) noexcept {
    running<Max>(in, stride, width, k, n, out, outStride, g, h);
}

RectF MorphologyNode::boundsFromSources() const {
    const RectF s = EffectNode::boundsFromSources();
    // Beyond the source is transparent: erosion takes it in and ends at the source's edge,
    // dilation spreads the source out by the window.
    if (s.empty() || MorphologyMode(prop<std::uint32_t>(kMode)) == MorphologyMode::Erode) return s;
    const std::uint32_t w = prop<std::uint32_t>(kWidth), h = prop<std::uint32_t>(kHeight);
    return {s.x0 - after(w), s.y0 - after(h), s.x1 + before(w), s.y1 + before(h)};
}

RectI MorphologyNode::windowOf(const RectI& o) const noexcept {
    const std::uint32_t w = prop<std::uint32_t>(kWidth), h = prop<std::uint32_t>(kHeight);
    return o.empty() ? o : RectI{o.x0 - before(w), o.y0 - before(h), o.x1 + after(w), o.y1 + after(h)};
}

RectI MorphologyNode::requiredSourceRect(std::uint32_t, const RectI& output) const { return windowOf(output); }

RectI MorphologyNode::invalidatedOutputRect(std::uint32_t, const RectI& c) const {
    const std::uint32_t w = prop<std::uint32_t>(kWidth), h = prop<std::uint32_t>(kHeight);
    return c.empty() ? c : RectI{c.x0 - after(w), c.y0 - after(h), c.x1 + before(w), c.y1 + before(h)};
}

void MorphologyNode::prepareSelf(const PrepareContext& ctx) {
    MorphologyProperties::prepareSelf(ctx);
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

void MorphologyNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    const RectI valid = RectI::fromSize(part.x0, part.y0, part.width, part.height);
    const std::uint32_t kw = values().width, kh = values().height;
    if (kw == 1 && kh == 1) {
        sourceRaw(0)->render(part, scratch);
        return;
    }
    const RectI window{valid.x0 - before(kw), valid.y0 - before(kh), valid.x1 + after(kw), valid.y1 + after(kh)};
    const int ww = window.width(), wh = window.height();
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(window.area()));
    const TileView win{winBuf.data(), ww, window.x0, window.y0, ww, wh};
    const RectI inside = intersect(window, m_sourceBounds);
    if (inside != window) clearTile(win);
    if (!inside.empty()) sourceRaw(0)->render(win.sub(inside.x0, inside.y0, inside.width(), inside.height()), scratch);

    auto run = MorphologyMode(values().mode) == MorphologyMode::Dilate ? runningMax : runningMin;
    // Columns over the window's rows (whole rows at a time, which vectorises), then along rows.
    const int outH = valid.height(), outW = valid.width();
    const std::size_t longest = std::size_t(std::max(wh, ww));
    Scratch::Buffer midBuf = scratch.acquire(std::size_t(ww) * std::size_t(outH));
    Scratch::Buffer gBuf = scratch.acquire(std::size_t(ww) * longest),
                    hBuf = scratch.acquire(std::size_t(ww) * longest);
    float* mid = floats(midBuf.data());
    const std::ptrdiff_t rowFloats = 4 * std::ptrdiff_t(ww);
    run(floats(win.data), 4 * win.stride, 4 * ww, int(kh), outH, mid, rowFloats, floats(gBuf.data()),
        floats(hBuf.data()));
    for (int y = 0; y < outH; ++y)
        run(mid + y * rowFloats, 4, 4, int(kw), outW, floats(part.row(valid.y0 + y)), 4, floats(gBuf.data()),
            floats(hBuf.data()));
}

}  // namespace gfx::render
