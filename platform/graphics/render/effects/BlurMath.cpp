/*
 * Renders the overlap of window and source, then for a hard border copies those pixels outwards,
 * columns before rows.
 */
#include "platform/graphics/render/effects/BlurMath.h"

#include <algorithm>

namespace gfx::render {

void fillBorderedWindow(const Image& source, const TileView& window, const RectI& sb, bool hard, Scratch& scratch) {
    const RectI w = RectI::fromSize(window.x0, window.y0, window.width, window.height);
    const RectI f = intersect(w, sb);
    if (f != w && !hard) clearTile(window);
    if (f.empty()) return;
    source.render(window.sub(f.x0, f.y0, f.width(), f.height()), scratch);
    if (!hard || f == w) return;
    for (int y = f.y0; y < f.y1; ++y) {
        Pixel* row = window.row(y);
        for (int x = w.x0; x < f.x0; ++x) row[x - w.x0] = row[mirrorIndex(x, sb.x0, sb.x1) - w.x0];
        for (int x = f.x1; x < w.x1; ++x) row[x - w.x0] = row[mirrorIndex(x, sb.x0, sb.x1) - w.x0];
    }
    // Whole rows are copied after their sides have been filled, so the corners come out mirrored
    // on both axes.
    for (int y = w.y0; y < w.y1; ++y)
        if (y < f.y0 || y >= f.y1) std::copy_n(window.row(mirrorIndex(y, sb.y0, sb.y1)), window.width, window.row(y));
}

}  // namespace gfx::render
