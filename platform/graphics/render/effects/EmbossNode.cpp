#include "platform/graphics/render/effects/EmbossNode.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/render/Scratch.h"

namespace gfx::render {
namespace {

struct Corner {
    int dx, dy;
    float weight;
};

// The four bilinear corners of the point (x + px, y + py) as whole-pixel offsets.
void corners(double px, double py, float sign, Corner* out) noexcept {
    const double x0 = std::floor(px), y0 = std::floor(py), fx = px - x0, fy = py - y0;
    // A NaN angle gives NaN weights, and so NaN, at taps kept on the pixel itself.
    const int ix = std::isfinite(x0) ? int(x0) : 0, iy = std::isfinite(y0) ? int(y0) : 0;
    out[0] = {ix, iy, sign * float((1 - fx) * (1 - fy))};
    out[1] = {ix + 1, iy, sign * float(fx * (1 - fy))};
    out[2] = {ix, iy + 1, sign * float((1 - fx) * fy)};
    out[3] = {ix + 1, iy + 1, sign * float(fx * fy)};
}

}  // namespace

void EmbossNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    const int m = margin();
    const RectI w = inflate(RectI::fromSize(part.x0, part.y0, part.width, part.height), m, m);
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(w.area()));
    const TileView win{winBuf.data(), w.width(), w.x0, w.y0, w.width(), w.height()};
    fillClamped(*sourceRaw(0), win, scratch);
    // Luminance of the straight colour, in the window's red channel.
    for (int y = w.y0; y < w.y1; ++y)
        for (Pixel* p = win.row(y); p != win.row(y) + win.width; ++p) {
            const Pixel s = unpremultiply(*p);
            p->r = 0.2126f * s.r + 0.7152f * s.g + 0.0722f * s.b;
        }
    // Counterclockwise on the screen, whose y axis points down; axis-aligned within a float ulp.
    auto snap = [](double v) { return std::fabs(v) < 1e-6 ? 0.0 : v; };
    const double dx = snap(std::cos(double(values().angle))), dy = snap(-std::sin(double(values().angle)));
    Corner taps[8];
    corners(dx, dy, 0.5f, taps);
    corners(-dx, -dy, -0.5f, taps + 4);
    const float amount = values().amount;
    for (int y = part.y0; y < part.y0 + part.height; ++y) {
        Pixel* o = part.row(y);
        for (int i = 0; i < part.width; ++i) {
            const int x = part.x0 + i;
            float d = 0;
            for (const Corner& c : taps) d += c.weight * win.at(x + c.dx, y + c.dy).r;
            const float a = win.at(x, y).a, v = std::clamp(0.5f + amount * d, 0.0f, 1.0f) * a;
            o[i] = {v, v, v, a};
        }
    }
}

}  // namespace gfx::render
