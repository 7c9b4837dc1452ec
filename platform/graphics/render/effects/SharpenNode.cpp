/*
 * Sharpens a tile by adding back a scaled difference between each channel and its 3 x 3 mean.
 * Preparing records whether colour must stay within alpha. Rendering cuts the tile to its bounded
 * part, fetches that part with a one-pixel border and filters it row by row, or passes the source
 * straight through when the amount is zero.
 */
#include "platform/graphics/render/effects/SharpenNode.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/render/Scratch.h"

namespace gfx::render {
namespace {

inline float* floats(Pixel* p) noexcept { return reinterpret_cast<float*>(p); }

}  // namespace

void SharpenNode::prepareSelf(const PrepareContext& ctx) {
    SharpenProperties::prepareSelf(ctx);
    // Normalised buffers cannot hold colour beyond alpha; float ones keep extended values.
    m_clampToAlpha = unormLevels(outputPrecision()) != 0.0f;
}

void SharpenNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    const RectI valid = RectI::fromSize(part.x0, part.y0, part.width, part.height);
    if (values().amount == 0) {
        sourceRaw(0)->render(part, scratch);
        return;
    }
    const RectI window = inflate(valid, 1, 1);
    const int ww = window.width(), outW = valid.width();
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(window.area()));
    const TileView win{winBuf.data(), ww, window.x0, window.y0, ww, window.height()};
    fillClamped(*sourceRaw(0), win, scratch);

    // Column sums of three rows over the window's width, then three of them along the row.
    Scratch::Buffer sumBuf = scratch.acquire(std::size_t(ww));
    float* sum = floats(sumBuf.data());
    const float amount = values().amount, threshold = values().threshold, ninth = 1.0f / 9.0f;
    for (int y = valid.y0; y < valid.y1; ++y) {
        const float* a = floats(win.row(y - 1));
        const float* b = floats(win.row(y));
        const float* c = floats(win.row(y + 1));
        for (int i = 0; i < 4 * ww; ++i) sum[i] = a[i] + b[i] + c[i];
        // A pixel is four floats, so this skips the window's left border pixel, and sums i, i + 4
        // and i + 8 are the columns left of, at and right of output float i.
        const float* s = b + 4;
        float* o = floats(part.row(y));
        for (int i = 0; i < 4 * outW; ++i) {
            const float detail = s[i] - (sum[i] + sum[i + 4] + sum[i + 8]) * ninth;
            // With amount 2 and threshold 0.1, 0.6 over a mean of 0.4 gives 0.6 + 2 * 0.2 = 1.0,
            // while over a mean of 0.55 it stays 0.6.
            o[i] = std::fabs(detail) > threshold ? s[i] + amount * detail : s[i];
        }
        Pixel* px = part.row(y);
        for (int i = 0; i < outW; ++i) {
            Pixel& p = px[i];
            // Alpha goes first because it is the upper limit for colour below, and std::clamp
            // needs a limit not under 0.
            p.a = std::clamp(p.a, 0.0f, 1.0f);
            if (m_clampToAlpha)
                p.r = std::clamp(p.r, 0.0f, p.a), p.g = std::clamp(p.g, 0.0f, p.a), p.b = std::clamp(p.b, 0.0f, p.a);
        }
    }
}

}  // namespace gfx::render
