#pragma once
// Rectangles and affine matrices of the renderer. Pixel (x, y) covers [x, x+1) x [y, y+1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Integer pixel region, half open. Coordinates beyond +-kInfinite stand for "unbounded".
struct RectI {
    static constexpr std::int32_t kInfinite = 1 << 30;

    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static constexpr RectI infinite() noexcept { return {-kInfinite, -kInfinite, kInfinite, kInfinite}; }
    static constexpr RectI fromSize(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) noexcept {
        return {x, y, x + w, y + h};
    }

    constexpr std::int32_t width() const noexcept { return x1 - x0; }
    constexpr std::int32_t height() const noexcept { return y1 - y0; }
    constexpr bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
    constexpr bool isInfinite() const noexcept {
        return x0 <= -kInfinite || y0 <= -kInfinite || x1 >= kInfinite || y1 >= kInfinite;
    }
    constexpr std::int64_t area() const noexcept {
        return empty() ? 0 : std::int64_t(width()) * std::int64_t(height());
    }
    constexpr bool contains(const RectI& r) const noexcept {
        return r.empty() || (r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1);
    }
    constexpr bool operator==(const RectI&) const noexcept = default;
};

constexpr RectI intersect(const RectI& a, const RectI& b) noexcept {
    RectI r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.empty() ? RectI{} : r;
}

constexpr RectI unite(const RectI& a, const RectI& b) noexcept {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Grows a region by a margin, keeping unbounded sides unbounded.
constexpr RectI inflate(const RectI& r, std::int32_t dx, std::int32_t dy) noexcept {
    if (r.empty()) return r;
    auto grow = [](std::int32_t v, std::int32_t d) {
        std::int64_t g = std::int64_t(v) + d;
        return std::int32_t(std::clamp<std::int64_t>(g, -RectI::kInfinite, RectI::kInfinite));
    };
    return {grow(r.x0, -dx), grow(r.y0, -dy), grow(r.x1, dx), grow(r.y1, dy)};
}

// Floating-point rectangle (image bounds), possibly infinite.
struct RectF {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static constexpr RectF infinite() noexcept {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {-inf, -inf, inf, inf};
    }
    constexpr double width() const noexcept { return x1 - x0; }
    constexpr double height() const noexcept { return y1 - y0; }
    constexpr bool empty() const noexcept { return !(x1 > x0 && y1 > y0); }
    bool isInfinite() const noexcept { return std::isinf(x0) || std::isinf(y0) || std::isinf(x1) || std::isinf(y1); }
    constexpr bool operator==(const RectF&) const noexcept = default;
};

// The smallest pixel region covering a rectangle.
inline RectI roundOut(const RectF& r) noexcept {
    if (r.empty()) return {};
    auto lo = [](double v) {
        return std::int32_t(std::clamp(std::floor(v), double(-RectI::kInfinite), double(RectI::kInfinite)));
    };
    auto hi = [](double v) {
        return std::int32_t(std::clamp(std::ceil(v), double(-RectI::kInfinite), double(RectI::kInfinite)));
    };
    return {lo(r.x0), lo(r.y0), hi(r.x1), hi(r.y1)};
}

inline RectF toRectF(const RectI& r) noexcept {
    if (r.isInfinite()) return RectF::infinite();
    return {double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

// Row-vector affine matrix as the platform numerics use it: [x y 1] * M.
struct Matrix3x2 {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;

    static constexpr Matrix3x2 identity() noexcept { return {}; }
    static constexpr Matrix3x2 scale(float sx, float sy) noexcept { return {sx, 0, 0, sy, 0, 0}; }
    static constexpr Matrix3x2 translation(float tx, float ty) noexcept { return {1, 0, 0, 1, tx, ty}; }

    constexpr bool operator==(const Matrix3x2&) const noexcept = default;
    constexpr double determinant() const noexcept { return double(m11) * m22 - double(m12) * m21; }
    bool isIdentity() const noexcept { return *this == Matrix3x2{}; }
};

// A, then B.
constexpr Matrix3x2 operator*(const Matrix3x2& a, const Matrix3x2& b) noexcept {
    return {a.m11 * b.m11 + a.m12 * b.m21,         a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21,         a.m21 * b.m12 + a.m22 * b.m22,
            a.m31 * b.m11 + a.m32 * b.m21 + b.m31, a.m31 * b.m12 + a.m32 * b.m22 + b.m32};
}

// Double-precision affine map used by the samplers (the inverse of a float matrix loses too much).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty

    static Affine from(const Matrix3x2& m) noexcept { return {m.m11, m.m12, m.m21, m.m22, m.m31, m.m32}; }
    double det() const noexcept { return a * d - b * c; }
    // False when the map is singular or not finite.
    bool invert(Affine& out) const noexcept;
    void apply(double x, double y, double& ox, double& oy) const noexcept {
        ox = a * x + c * y + tx;
        oy = b * x + d * y + ty;
    }
};

inline bool Affine::invert(Affine& out) const noexcept {
    double dt = det();
    if (!(std::isfinite(dt) && dt != 0.0)) return false;
    double ia = d / dt, ib = -b / dt, ic = -c / dt, id = a / dt;
    out = {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    return std::isfinite(out.tx) && std::isfinite(out.ty);
}

// A map that only moves whole pixels (a quarter turn or mirror with whole-pixel offsets): output
// pixel (x, y) is source pixel (ux x + uy y + u0, vx x + vy y + v0).
struct PixelMove {
    int ux, uy, u0, vx, vy, v0;
    // The source pixels that the output pixels of `out` come from.
    RectI sourceOf(const RectI& out) const noexcept;
};

// Bounds of a rectangle mapped through an affine map; infinite stays infinite.
RectF transformBounds(const RectF& r, const Affine& m) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
