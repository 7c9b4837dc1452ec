#pragma once
// The working pixel: four floats, premultiplied alpha, in whatever encoding the graph carries.
#include <cstddef>

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Pixel&) const noexcept = default;
};

// Straight colour of a premultiplied pixel; a transparent pixel has colour 0.
inline Pixel unpremultiply(Pixel p) noexcept {
    if (p.a == 0.0f) return {0, 0, 0, 0};
    float inv = 1.0f / p.a;
    return {p.r * inv, p.g * inv, p.b * inv, p.a};
}

inline Pixel premultiply(Pixel p) noexcept { return {p.r * p.a, p.g * p.a, p.b * p.a, p.a}; }

// Clamps straight colour to [0, 1] ("clamping occurs in unpremultiplied space") and premultiplies.
inline Pixel clampStraightAndPremultiply(Pixel s) noexcept {
    auto c = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    float a = c(s.a);
    return {c(s.r) * a, c(s.g) * a, c(s.b) * a, a};
}

// A rectangle of working pixels. `data` points at the pixel of (rect.x0, rect.y0).
struct TileView {
    Pixel* data = nullptr;
    std::ptrdiff_t stride = 0;  // pixels per row
    int x0 = 0, y0 = 0, width = 0, height = 0;

    Pixel* row(int y) const noexcept { return data + std::ptrdiff_t(y - y0) * stride; }
    Pixel& at(int x, int y) const noexcept { return row(y)[x - x0]; }
    // The part of this view covering a sub-rectangle given in image coordinates.
    TileView sub(int x, int y, int w, int h) const noexcept {
        return {data + std::ptrdiff_t(y - y0) * stride + (x - x0), stride, x, y, w, h};
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
