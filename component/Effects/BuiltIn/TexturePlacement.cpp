#include "component/Effects/BuiltIn/TexturePlacement.h"

#include "component/Core/GeometryHelpers.h"
#include "component/Effects/BuiltIn/Transform2DEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::IntersectRects;
using Core::implementation::WinrtHelpersImpl::MultiplyMatrices;
using Core::implementation::WinrtHelpersImpl::TransformRectBounds;
using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Matrix3x2;

// The flip, then the quarter turn, about the origin; the entries are exact.
Matrix3x2 Orientation(std::int32_t flip, std::int32_t rotation) noexcept {
    Matrix3x2 m{1, 0, 0, 1, 0, 0};
    if (flip != 0) m = MultiplyMatrices(m, {flip == 1 ? -1.0f : 1.0f, 0, 0, flip == 2 ? -1.0f : 1.0f, 0, 0});
    switch (rotation) {
        case 1: m = MultiplyMatrices(m, {0, 1, -1, 0, 0, 0}); break;  // (x, y) to (-y, x)
        case 2: m = MultiplyMatrices(m, {-1, 0, 0, -1, 0, 0}); break;
        case 3: m = MultiplyMatrices(m, {0, -1, 1, 0, 0, 0}); break;  // (x, y) to (y, -x)
        default: break;
    }
    return m;
}

// Scale factors of the size mode for an oriented texture of w x h (both above 0).
void SizeFactors(const TextureGeometry& g, double w, double h, const Rect& b, double& sx, double& sy) noexcept {
    const double a = double(b.Width) / w, c = double(b.Height) / h;
    switch (g.sizeMode) {
        case 1: {
            const float x = g.scaledSize.X, y = g.scaledSize.Y;
            if (x > 0) {
                sx = float(x / float(w));
                sy = y > 0 ? double(float(y / float(h))) : sx;
            } else if (y > 0) {
                sx = sy = float(y / float(h));
            }
            break;
        }
        case 2:
            sx = g.scale.X > 0 ? double(g.scale.X) : 0;
            sy = g.scale.Y > 0 ? double(g.scale.Y) : 0;
            break;
        case 3: sx = sy = a <= c ? a : c; break;
        case 4: sx = sy = c <= a ? a : c; break;
        case 5:
            sx = a;
            sy = c;
            break;
        default: break;
    }
}

// Tile modes 1 and 2 clamp and wrap; every other one mirrors.
CanvasEdgeBehavior EdgeOf(std::int32_t tile) noexcept {
    return tile == 1 ? CanvasEdgeBehavior::Clamp : tile == 2 ? CanvasEdgeBehavior::Wrap : CanvasEdgeBehavior::Mirror;
}

}  // namespace

TexturePlacement PlaceTexture(float width, float height, const Rect& b, const TextureGeometry& g) noexcept {
    TexturePlacement out;
    const Matrix3x2 m = Orientation(g.flip, g.rotation);
    const bool oriented = !IsIdentityMatrix3x2(m);
    const Rect texture{0, 0, width, height};
    const Rect o = oriented ? TransformRectBounds(texture, m) : texture;
    const double w = o.Width, h = o.Height;

    double sx = 1, sy = 1, dx = 0, dy = 0;
    if (w > 0 && h > 0) {
        SizeFactors(g, w, h, b, sx, sy);
        const double bx = b.X, by = b.Y, bw = b.Width, bh = b.Height;
        dx = g.horizontalAlign == 1 ? (bw - w * sx) * 0.5 + bx : g.horizontalAlign == 2 ? bx + bw - w * sx : bx;
        dx = dx - double(o.X) * sx + double(g.offset.X);
        dy = g.verticalAlign == 1 ? (bh - h * sy) * 0.5 + by : g.verticalAlign == 2 ? by + bh - h * sy : by;
        dy = dy - double(o.Y) * sy + double(g.offset.Y);
    }
    out.needsPlacement = !(sx == 1 && sy == 1 && dx == 0 && dy == 0) || oriented;
    if (out.needsPlacement) {
        const float fsx = float(sx), fsy = float(sy), fdx = float(dx), fdy = float(dy);
        out.placement = {m.M11 * fsx, m.M12 * fsy, m.M21 * fsx, m.M22 * fsy, m.M31 * fsx + fdx, m.M32 * fsy + fdy};
        out.placedBounds = TransformRectBounds(texture, out.placement);
    } else {
        out.placedBounds = texture;
    }

    out.tiling = g.sizeMode != 4 && g.sizeMode != 5 && !(g.tileHorizontal == 0 && g.tileVertical == 0);
    out.extendX = EdgeOf(g.tileHorizontal);
    out.extendY = EdgeOf(g.tileVertical);
    out.crop = b;
    if (out.tiling) {
        const Rect& t = out.placedBounds;
        if (g.tileHorizontal == 0)
            out.crop = IntersectRects(b, {t.X, b.Y, t.Width, b.Height});
        else if (g.tileVertical == 0)
            out.crop = IntersectRects(b, {b.X, t.Y, b.Width, t.Height});
        if (!(out.crop.Width > 0) || !(out.crop.Height > 0)) out.crop = {b.X, b.Y, 0, 0};
    }
    return out;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
