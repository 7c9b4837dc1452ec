/*
 * Draws the edges of a source, blurred beforehand, from a 3x3 gradient taken on each colour
 * channel separately. Rendering fills a scratch window one pixel larger than the part on each
 * side, unpremultiplies it in place, then reads three neighbouring rows for each output row. The
 * centre pixel supplies the alpha and, for the overlay, the base colour.
 */
#include "platform/graphics/render/effects/EdgeDetectionNode.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"

namespace gfx::render {

// One pixel for the 3x3 operator, on top of the blur's own radius.
int EdgeDetectionNode::margin() const noexcept { return 1 + GaussianBlurNode::radiusOf(prop<float>(kBlurAmount)); }

void EdgeDetectionNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    const RectI w = inflate(RectI::fromSize(part.x0, part.y0, part.width, part.height), 1, 1);
    Scratch::Buffer winBuf = scratch.acquire(std::size_t(w.area()));
    const TileView win{winBuf.data(), w.width(), w.x0, w.y0, w.width(), w.height()};
    fillClamped(blurredSource(), win, scratch);
    // Must precede the gradients: on premultiplied values a change in alpha alone would show up as
    // an edge.
    for (int y = w.y0; y < w.y1; ++y)
        for (Pixel* p = win.row(y); p != win.row(y) + win.width; ++p) *p = unpremultiply(*p);

    const bool sobel = EdgeDetectionMode(values().mode) == EdgeDetectionMode::Sobel;
    const float side = sobel ? 2.0f : 1.0f;  // the weight of the middle row and column
    // With Prewitt and an amount of 0.25 the scale is 0.5 / 3, so a full vertical step, gx = 3 and
    // gy = 0, gives an edge of 0.5.
    const float scale = 2 * values().amount / (sobel ? 4.0f : 3.0f);
    const bool overlay = values().overlayEdges, straight = AlphaMode(values().alphaMode) == AlphaMode::Straight;
    for (int y = part.y0; y < part.y0 + part.height; ++y) {
        const float* up = reinterpret_cast<const float*>(win.row(y - 1));
        const float* mid = reinterpret_cast<const float*>(win.row(y));
        const float* down = reinterpret_cast<const float*>(win.row(y + 1));
        Pixel* o = part.row(y);
        for (int i = 0; i < part.width; ++i) {
            float e[3];
            for (int c = 0; c < 3; ++c) {
                // Rows start one pixel left of the part: 4 i + c is the pixel left of x.
                const int l = 4 * i + c, m = l + 4, r = l + 8;
                const float gx = (up[r] - up[l]) + side * (mid[r] - mid[l]) + (down[r] - down[l]);
                const float gy = (down[l] - up[l]) + side * (down[m] - up[m]) + (down[r] - up[r]);
                const float edge = std::min(1.0f, scale * std::sqrt(gx * gx + gy * gy));
                const float s = mid[m];
                // The overlay only brightens s within [0, 1]: s = 0.6 with edge 0.5 gives 0.8.
                e[c] = overlay ? s + edge * (1 - s) : edge;
            }
            // Alpha of the centre pixel: for i = 0 the window's floats 4 to 7 are that pixel, and
            // 7 is its alpha.
            const float a = mid[4 * i + 7];
            const float k = straight ? 1.0f : a;
            o[i] = {e[0] * k, e[1] * k, e[2] * k, a};
        }
    }
}

}  // namespace gfx::render
