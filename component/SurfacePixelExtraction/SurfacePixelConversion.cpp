#include "component/SurfacePixelExtraction/SurfacePixelConversion.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/graphics/render/Half.h"

namespace OrvinellComponent::SurfacePixelExtraction {
namespace {

using ::Windows::Foundation::Numerics::Vector4;
using ::Windows::UI::Color;
using Channels = std::array<float, 4>;  // R, G, B, A as stored, before scaling

template <typename T>
T load(const std::uint8_t* p, std::size_t index = 0) noexcept {
    T value;
    std::memcpy(&value, p + index * sizeof(T), sizeof(T));
    return value;
}

// Per format: bytes per pixel, the stored channels, and the factors that bring them to 8-bit
// colours and to floats (single-precision constants, so both converters round alike everywhere).
struct Bgra8 {
    static constexpr std::uint32_t kBytes = 4;
    static constexpr Channels kToByte{1, 1, 1, 1};
    static constexpr Channels kToFloat{0.003921569f, 0.003921569f, 0.003921569f, 0.003921569f};
    static Channels read(const std::uint8_t* p) noexcept {
        return {float(p[2]), float(p[1]), float(p[0]), float(p[3])};
    }
};
struct Rgba16 {
    static constexpr std::uint32_t kBytes = 8;
    static constexpr Channels kToByte{0.0038910506f, 0.0038910506f, 0.0038910506f, 0.0038910506f};
    static constexpr Channels kToFloat{1.5259022e-5f, 1.5259022e-5f, 1.5259022e-5f, 1.5259022e-5f};
    static Channels read(const std::uint8_t* p) noexcept {
        return {float(load<std::uint16_t>(p, 0)), float(load<std::uint16_t>(p, 1)), float(load<std::uint16_t>(p, 2)),
                float(load<std::uint16_t>(p, 3))};
    }
};
struct RgbaHalf {
    static constexpr std::uint32_t kBytes = 8;
    static constexpr Channels kToByte{255, 255, 255, 255};
    static constexpr Channels kToFloat{1, 1, 1, 1};
    static Channels read(const std::uint8_t* p) noexcept {
        return {HalfToFloat(load<std::uint16_t>(p, 0)), HalfToFloat(load<std::uint16_t>(p, 1)),
                HalfToFloat(load<std::uint16_t>(p, 2)), HalfToFloat(load<std::uint16_t>(p, 3))};
    }
};
struct RgbaFloat {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr Channels kToByte{255, 255, 255, 255};
    static constexpr Channels kToFloat{1, 1, 1, 1};
    static Channels read(const std::uint8_t* p) noexcept {
        return {load<float>(p, 0), load<float>(p, 1), load<float>(p, 2), load<float>(p, 3)};
    }
};
struct Rgb10A2 {
    static constexpr std::uint32_t kBytes = 4;
    static constexpr Channels kToByte{0.24926686f, 0.24926686f, 0.24926686f, 85};
    static constexpr Channels kToFloat{0.0009775171f, 0.0009775171f, 0.0009775171f, 0.33333334f};
    static Channels read(const std::uint8_t* p) noexcept {
        const auto word = load<std::uint32_t>(p);
        return {float(word & 0x3FFu), float((word >> 10) & 0x3FFu), float((word >> 20) & 0x3FFu), float(word >> 30)};
    }
};

// Halves away from zero. Floats outside 0-1 (only the float formats have them) are clamped to
// the byte's range rather than wrapped; NaN gives 0.
std::uint8_t toByte(float value) noexcept {
    const float rounded = std::round(value);
    if (!(rounded > 0)) return 0;
    return rounded >= 255 ? 255 : std::uint8_t(rounded);
}

// A factor of 1 leaves the channel as read, bit for bit (a NaN's payload included).
float scaled(float value, float factor) noexcept { return factor == 1 ? value : value * factor; }

template <typename Format>
Color colorOf(const std::uint8_t* p) noexcept {
    const auto c = Format::read(p);
    const auto& k = Format::kToByte;
    return {toByte(c[3] * k[3]), toByte(c[0] * k[0]), toByte(c[1] * k[1]), toByte(c[2] * k[2])};
}

template <typename Format>
Vector4 float4Of(const std::uint8_t* p) noexcept {
    const auto c = Format::read(p);
    const auto& k = Format::kToFloat;
    return {scaled(c[0], k[0]), scaled(c[1], k[1]), scaled(c[2], k[2]), scaled(c[3], k[3])};
}

// Zero-filled; a failed allocation is E_OUTOFMEMORY (std::bad_alloc) like a count past 32 bits.
template <typename Element>
rt::com_array<Element> allocate(std::uint64_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) rt::throw_hresult(E_OUTOFMEMORY);
    return rt::com_array<Element>(std::uint32_t(count));
}

template <typename Element, typename Format, Element (*Convert)(const std::uint8_t*)>
rt::com_array<Element> convertRows(const MappedSurface& surface, std::uint32_t columns, std::uint32_t rows) {
    auto out = allocate<Element>(std::uint64_t(columns) * rows);
    const std::uint64_t rowBytes = std::uint64_t(columns) * Format::kBytes;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint64_t start = std::uint64_t(r) * surface.pitch;
        if (start + rowBytes > surface.byteCount) break;  // this row and the rest stay zero
        const std::uint8_t* source = surface.bytes + start;
        Element* target = out.data() + std::size_t(r) * columns;
        for (std::uint32_t c = 0; c < columns; ++c) target[c] = Convert(source + std::size_t(c) * Format::kBytes);
    }
    return out;
}

template <typename Element, template <typename> typename Of>
rt::com_array<Element> convert(const MappedSurface& surface, std::uint32_t columns, std::uint32_t rows,
                               std::uint32_t format) {
    if (!surface.bytes || surface.byteCount == 0 || surface.pitch == 0 || columns == 0 || rows == 0) return {};
    switch (format) {
        case 87: return convertRows<Element, Bgra8, Of<Bgra8>::value>(surface, columns, rows);
        case 11: return convertRows<Element, Rgba16, Of<Rgba16>::value>(surface, columns, rows);
        case 10: return convertRows<Element, RgbaHalf, Of<RgbaHalf>::value>(surface, columns, rows);
        case 2: return convertRows<Element, RgbaFloat, Of<RgbaFloat>::value>(surface, columns, rows);
        case 24: return convertRows<Element, Rgb10A2, Of<Rgb10A2>::value>(surface, columns, rows);
        default: return {};
    }
}

template <typename Format>
struct ColorOf {
    static constexpr auto value = &colorOf<Format>;
};
template <typename Format>
struct Float4Of {
    static constexpr auto value = &float4Of<Format>;
};

}  // namespace

float HalfToFloat(std::uint16_t bits) noexcept {
    if ((bits & 0x7C00u) == 0x7C00u && (bits & 0x3FFu) != 0) {
        const std::uint32_t nan = (std::uint32_t(bits & 0x8000u) << 16) | 0x7FFFFFFFu;
        float value;
        std::memcpy(&value, &nan, sizeof value);
        return value;
    }
    return gfx::render::halfToFloat(bits);
}

rt::com_array<Color> ConvertSurfacePixelsToColors(const MappedSurface& surface, std::uint32_t columns,
                                                  std::uint32_t rows, std::uint32_t format) {
    return convert<Color, ColorOf>(surface, columns, rows, format);
}

rt::com_array<Vector4> ConvertSurfacePixelsToFloat4(const MappedSurface& surface, std::uint32_t columns,
                                                    std::uint32_t rows, std::uint32_t format) {
    return convert<Vector4, Float4Of>(surface, columns, rows, format);
}

}  // namespace OrvinellComponent::SurfacePixelExtraction
