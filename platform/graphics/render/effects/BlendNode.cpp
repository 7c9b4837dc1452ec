/*
 * Blends a foreground row onto a background row in place, with one template instantiation per
 * blend mode so the mode is chosen once per row instead of once per pixel. The mode's number
 * indexes a table of row functions, which call blendOne for each pixel. It computes the combined
 * alpha and mixes the parts covered by one or both layers, taking the mix from a separable formula
 * per channel or from a non-separable one over the whole colour. A second table gives single-pixel
 * callers the same arithmetic.
 */
#include "platform/graphics/render/effects/BlendNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace gfx::render {
namespace {

struct Rgb {
    float r, g, b;
};

// The separable modes' f(F, B) on straight colour, F the foreground and B the background, with
// Direct2D's formulas; the quotients keep their limits where the divisor is 0.
float colorBurn(float f, float b) noexcept { return b >= 1 ? 1 : f <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / f); }
// The background is tested first, so black stays black even under a full foreground: f = 1, b = 0
// gives 0.
float colorDodge(float f, float b) noexcept { return b <= 0 ? 0 : f >= 1 ? 1 : std::min(1.0f, b / (1 - f)); }
// Both halves give b at f = 0.5, so there is no step where they meet.
float hardLight(float f, float b) noexcept { return f <= 0.5f ? 2 * f * b : 1 - 2 * (1 - f) * (1 - b); }

template <BlendMode M>
float separable(float f, float b) noexcept {
    switch (M) {
        case BlendMode::Darken: return std::min(f, b);
        case BlendMode::Lighten: return std::max(f, b);
        case BlendMode::ColorBurn: return colorBurn(f, b);
        case BlendMode::LinearBurn: return std::max(f + b - 1, 0.0f);
        case BlendMode::ColorDodge: return colorDodge(f, b);
        case BlendMode::LinearDodge: return std::min(f + b, 1.0f);
        // Overlay is hard light with the arguments swapped, so the background picks the branch.
        case BlendMode::Overlay: return hardLight(b, f);
        // The soft light of Photoshop (Pegtop's form), continuous at F = 1/2.
        case BlendMode::SoftLight:
            // The max keeps a negative background channel from turning the square root into NaN.
            return f <= 0.5f ? 2 * f * b + b * b * (1 - 2 * f)
                             : 2 * b * (1 - f) + std::sqrt(std::max(b, 0.0f)) * (2 * f - 1);
        case BlendMode::HardLight: return hardLight(f, b);
        // Each half of f is stretched to the full range: f = 0.75, b = 0.25 becomes
        // colorDodge(0.5, 0.25) = 0.5. At f = 0.5 both halves return b.
        case BlendMode::VividLight: return f <= 0.5f ? colorBurn(2 * f, b) : colorDodge(2 * f - 1, b);
        case BlendMode::LinearLight: return std::clamp(b + 2 * f - 1, 0.0f, 1.0f);
        case BlendMode::PinLight: return f <= 0.5f ? std::min(b, 2 * f) : std::max(b, 2 * f - 1);
        case BlendMode::HardMix: return f + b >= 1 ? 1.0f : 0.0f;
        case BlendMode::Difference: return std::fabs(f - b);
        case BlendMode::Exclusion: return f + b - 2 * f * b;
        case BlendMode::Subtract: return std::max(b - f, 0.0f);
        // With a zero foreground, the quotient's limit is 1 for a positive background, and 0 / 0
        // is taken as 0.
        case BlendMode::Division: return f <= 0 ? (b > 0 ? 1.0f : 0.0f) : std::min(b / f, 1.0f);
        default: return f * b;
    }
}

// The non-separable modes of the W3C compositing model (luminosity weights 0.3, 0.59, 0.11).
float lum(Rgb c) noexcept { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
float sat(Rgb c) noexcept { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// Pulls out-of-range channels towards the luminosity, which keeps it unchanged. For (1.29, 0.29,
// 0.29), l is 0.59 and x is 1.29, giving about (1, 0.414, 0.414), whose luminosity is still 0.59.
Rgb clipColor(Rgb c) noexcept {
    const float l = lum(c), n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    auto each = [&](auto fn) { return Rgb{fn(c.r), fn(c.g), fn(c.b)}; };
    if (n < 0) c = each([&](float v) { return l + (v - l) * l / (l - n); });
    if (x > 1) c = each([&](float v) { return l + (v - l) * (1 - l) / (x - l); });
    return c;
}

// Adding the same amount to each channel moves the luminosity by that amount, because the weights
// sum to 1; clipColor then brings overshoots back.
Rgb setLum(Rgb c, float l) noexcept {
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

// Sorts pointers to the channels, not values, so the writes land in the right channels of c. With
// s = 0.4, (0.2, 0.6, 1) becomes (0, 0.2, 0.4).
Rgb setSat(Rgb c, float s) noexcept {
    float* v[3] = {&c.r, &c.g, &c.b};
    std::sort(std::begin(v), std::end(v), [](const float* a, const float* b) { return *a < *b; });
    // The middle channel must be scaled before the maximum and minimum are overwritten. Equal
    // channels have no spread to divide by, so grey becomes black until setLum restores its
    // luminosity.
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}

template <BlendMode M>
Rgb nonSeparable(Rgb f, Rgb b) noexcept {
    switch (M) {
        case BlendMode::Hue: return setLum(setSat(f, sat(b)), lum(b));
        case BlendMode::Saturation: return setLum(setSat(b, sat(f)), lum(b));
        case BlendMode::Color: return setLum(f, lum(b));
        case BlendMode::Luminosity: return setLum(b, lum(f));
        // The whole pixel colour is chosen by luminosity, not channel by channel; on a tie the
        // background wins.
        case BlendMode::DarkerColor: return lum(f) < lum(b) ? f : b;
        default: return lum(f) > lum(b) ? f : b;  // LighterColor
    }
}

// blendOne uses this at compile time to pick the formula family, so a mode handled in nonSeparable
// has to be listed here too.
constexpr bool isNonSeparable(BlendMode m) noexcept {
    return m == BlendMode::Hue || m == BlendMode::Saturation || m == BlendMode::Color || m == BlendMode::Luminosity ||
           m == BlendMode::DarkerColor || m == BlendMode::LighterColor;
}

// A deterministic value in [0, 1) per pixel of the plane (the murmur3 finaliser over x and y),
// so dissolve gives the same pixels whatever the tiling.
float dissolveRand(int x, int y) noexcept {
    // Unsigned arithmetic wraps, so negative coordinates hash without signed overflow.
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ (std::uint32_t(y) + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 16, h *= 0x85EBCA6Bu, h ^= h >> 13, h *= 0xC2B2AE35u, h ^= h >> 16;
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, and a
    // foreground alpha of 1 passes the dissolve test at every pixel.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// Direct2D's basic blend: alpha aF + aB - aF aB, colour F (1 - aB) + B (1 - aF) + aF aB f(F/aF, B/aB)
// on premultiplied values. Multiply and screen are written out premultiplied, with no division.
template <BlendMode M>
Pixel blendOne(const Pixel& b, const Pixel& f, int x, int y) noexcept {
    const float a = f.a + b.a - f.a * b.a;
    if constexpr (M == BlendMode::Multiply) {
        // The factor aF aB cancels the two divisions by alpha, which leaves the plain product f.r
        // * b.r.
        return {f.r * (1 - b.a) + b.r * (1 - f.a) + f.r * b.r, f.g * (1 - b.a) + b.g * (1 - f.a) + f.g * b.g,
                f.b * (1 - b.a) + b.b * (1 - f.a) + f.b * b.b, a};
    } else if constexpr (M == BlendMode::Screen) {
        return {f.r + b.r - f.r * b.r, f.g + b.g - f.g * b.g, f.b + b.b - f.b * b.b, a};
    } else if constexpr (M == BlendMode::Dissolve) {
        // Where the pixel's random value falls under the foreground's alpha, the foreground's
        // colour replaces the background, opaque; elsewhere the background shows.
        if (f.a > 0 && dissolveRand(x, y) < f.a) return {f.r / f.a, f.g / f.a, f.b / f.a, 1};
        return b;
    } else {
        const Pixel fs = unpremultiply(f), bs = unpremultiply(b);
        // Weight of the area both layers cover. In Difference, a half-covering foreground with
        // straight red 1 over opaque red 0.5 has both = 0.5 and mixed.r = 0.5, so the red result
        // is 0 + 0.25 + 0.25 = 0.5.
        const float both = f.a * b.a;
        Rgb mixed;
        if constexpr (isNonSeparable(M)) {
            mixed = nonSeparable<M>({fs.r, fs.g, fs.b}, {bs.r, bs.g, bs.b});
        } else {
            mixed = {separable<M>(fs.r, bs.r), separable<M>(fs.g, bs.g), separable<M>(fs.b, bs.b)};
        }
        return {f.r * (1 - b.a) + b.r * (1 - f.a) + both * mixed.r, f.g * (1 - b.a) + b.g * (1 - f.a) + both * mixed.g,
                f.b * (1 - b.a) + b.b * (1 - f.a) + both * mixed.b, a};
    }
}

template <BlendMode M>
void blendRow(const Pixel* f, Pixel* b, int count, int x, int y) noexcept {
    // The background pixel is read before its slot is overwritten, and x + i gives dissolve the
    // pixel's position in the plane.
    for (int i = 0; i < count; ++i) b[i] = blendOne<M>(b[i], f[i], x + i, y);
}

template <BlendMode M>
Pixel blendPixelOf(const Pixel& b, const Pixel& f, int x, int y) noexcept {
    return blendOne<M>(b, f, x, y);
}

using BlendRowFn = void (*)(const Pixel*, Pixel*, int, int, int) noexcept;
using BlendPixelFn = Pixel (*)(const Pixel&, const Pixel&, int, int) noexcept;
// Element M holds the function for BlendMode(M), so the table order follows the enumerators'
// numeric values.
template <std::uint32_t... M>
constexpr std::array<BlendRowFn, sizeof...(M)> blendRows(std::integer_sequence<std::uint32_t, M...>) {
    return {&blendRow<BlendMode(M)>...};
}
template <std::uint32_t... M>
constexpr std::array<BlendPixelFn, sizeof...(M)> blendPixels(std::integer_sequence<std::uint32_t, M...>) {
    return {&blendPixelOf<BlendMode(M)>...};
}
constexpr auto kBlendRows = blendRows(std::make_integer_sequence<std::uint32_t, kBlendModeCount>());
constexpr auto kBlendPixels = blendPixels(std::make_integer_sequence<std::uint32_t, kBlendModeCount>());

}  // namespace

Pixel blendPixel(BlendMode mode, const Pixel& background, const Pixel& foreground, int x, int y) noexcept {
    return kBlendPixels[std::uint32_t(mode)](background, foreground, x, y);
}

// On entry result holds the background and source the foreground; the blend is not symmetric, so
// this order matters.
void BlendNode::combineRow(std::uint32_t, const Pixel* source, Pixel* result, int count, int x, int y) const {
    kBlendRows[values().mode](source, result, count, x, y);
}

}  // namespace gfx::render
