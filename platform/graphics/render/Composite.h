#pragma once
// Porter-Duff compositing of one premultiplied pixel over another, as drawImage and the
// composite effect both do it.
#include <array>
#include <utility>

#include "platform/graphics/render/Renderer.h"

namespace gfx::render {

inline Pixel composite(CompositeMode mode, const Pixel& s, const Pixel& d) noexcept {
    struct Factors {
        float fa, fb;
    } f{1, 0};
    switch (mode) {
        case CompositeMode::SourceOver: f = {1, 1 - s.a}; break;
        case CompositeMode::DestinationOver: f = {1 - d.a, 1}; break;
        case CompositeMode::SourceIn: f = {d.a, 0}; break;
        case CompositeMode::DestinationIn: f = {0, s.a}; break;
        case CompositeMode::SourceOut: f = {1 - d.a, 0}; break;
        case CompositeMode::DestinationOut: f = {0, 1 - s.a}; break;
        case CompositeMode::SourceAtop: f = {d.a, 1 - s.a}; break;
        case CompositeMode::DestinationAtop: f = {1 - d.a, s.a}; break;
        case CompositeMode::Xor: f = {1 - d.a, 1 - s.a}; break;
        case CompositeMode::Add: f = {1, 1}; break;
        case CompositeMode::Copy:
        case CompositeMode::BoundedCopy: return s;
        case CompositeMode::MaskInvert:
            return {s.r * (1 - d.r) + d.r * (1 - s.a), s.g * (1 - d.g) + d.g * (1 - s.a),
                    s.b * (1 - d.b) + d.b * (1 - s.a), s.a + d.a * (1 - s.a)};
    }
    return {s.r * f.fa + d.r * f.fb, s.g * f.fa + d.g * f.fb, s.b * f.fa + d.b * f.fb, s.a * f.fa + d.a * f.fb};
}

// Modes whose result does not depend on the destination.
constexpr bool ignoresDestination(CompositeMode mode) noexcept {
    return mode == CompositeMode::Copy || mode == CompositeMode::BoundedCopy;
}

template <CompositeMode M>
void compositeRow(const Pixel* s, Pixel* d, int count, float opacity) noexcept {
    for (int i = 0; i < count; ++i) {
        Pixel src{s[i].r * opacity, s[i].g * opacity, s[i].b * opacity, s[i].a * opacity};
        d[i] = composite(M, src, d[i]);
    }
}

// One row compositor per mode, so the mode is settled once per row rather than per pixel.
using CompositeRowFn = void (*)(const Pixel*, Pixel*, int, float) noexcept;
template <std::uint32_t... M>
constexpr std::array<CompositeRowFn, sizeof...(M)> compositeRows(std::integer_sequence<std::uint32_t, M...>) {
    return {&compositeRow<CompositeMode(M)>...};
}
inline constexpr auto kCompositeRows = compositeRows(std::make_integer_sequence<std::uint32_t, 13>());

}  // namespace gfx::render
