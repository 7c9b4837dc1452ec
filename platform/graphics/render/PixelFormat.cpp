#include "platform/graphics/render/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/render/Half.h"
#include "platform/graphics/render/RowKernels.h"

namespace gfx::render {
namespace {

inline std::uint32_t toUNorm(float v, float maxv) noexcept {
    // NaN stores as 0 (the comparison chain fails for NaN).
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return std::uint32_t(c * maxv + 0.5f);
}

}  // namespace

std::size_t bytesPerPixel(DxgiFormat format) noexcept {
    switch (format) {
        case DxgiFormat::R32G32B32A32Float: return 16;
        case DxgiFormat::R16G16B16A16Float:
        case DxgiFormat::R16G16B16A16UNorm: return 8;
        case DxgiFormat::R10G10B10A2UNorm:
        case DxgiFormat::R8G8B8A8UNorm:
        case DxgiFormat::B8G8R8A8UNorm: return 4;
        default: return 0;
    }
}

void loadRow(DxgiFormat format, const std::uint8_t* src, Pixel* dst, int count) noexcept {
    switch (format) {
        case DxgiFormat::R32G32B32A32Float:
            std::memcpy(dst, src, std::size_t(count) * sizeof(Pixel));
            break;
        case DxgiFormat::R16G16B16A16Float: {
            const auto* s = reinterpret_cast<const std::uint16_t*>(src);
            for (int i = 0; i < count; ++i, s += 4)
                dst[i] = {halfToFloat(s[0]), halfToFloat(s[1]), halfToFloat(s[2]), halfToFloat(s[3])};
            break;
        }
        case DxgiFormat::R16G16B16A16UNorm: {
            const auto* s = reinterpret_cast<const std::uint16_t*>(src);
            constexpr float k = 1.0f / 65535.0f;
            for (int i = 0; i < count; ++i, s += 4) dst[i] = {s[0] * k, s[1] * k, s[2] * k, s[3] * k};
            break;
        }
        case DxgiFormat::R10G10B10A2UNorm: {
            constexpr float k = 1.0f / 1023.0f, ka = 1.0f / 3.0f;
            for (int i = 0; i < count; ++i) {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                dst[i] = {(v & 1023u) * k, ((v >> 10) & 1023u) * k, ((v >> 20) & 1023u) * k, (v >> 30) * ka};
            }
            break;
        }
        case DxgiFormat::R8G8B8A8UNorm:
        case DxgiFormat::B8G8R8A8UNorm: {
            constexpr float k = 1.0f / 255.0f;
            const bool bgra = format == DxgiFormat::B8G8R8A8UNorm;
            const int done = loadBytes8(src, dst, count, bgra);
            src += 4 * done;
            for (int i = done; i < count; ++i, src += 4) {
                float c0 = src[0] * k, c1 = src[1] * k, c2 = src[2] * k, a = src[3] * k;
                dst[i] = bgra ? Pixel{c2, c1, c0, a} : Pixel{c0, c1, c2, a};
            }
            break;
        }
        default:
            std::fill(dst, dst + count, Pixel{});
            break;
    }
}

void storeRow(DxgiFormat format, const Pixel* src, std::uint8_t* dst, int count) noexcept {
    switch (format) {
        case DxgiFormat::R32G32B32A32Float:
            std::memcpy(dst, src, std::size_t(count) * sizeof(Pixel));
            break;
        case DxgiFormat::R16G16B16A16Float: {
            auto* d = reinterpret_cast<std::uint16_t*>(dst);
            for (int i = 0; i < count; ++i, d += 4) {
                d[0] = floatToHalf(src[i].r);
                d[1] = floatToHalf(src[i].g);
                d[2] = floatToHalf(src[i].b);
                d[3] = floatToHalf(src[i].a);
            }
            break;
        }
        case DxgiFormat::R16G16B16A16UNorm: {
            auto* d = reinterpret_cast<std::uint16_t*>(dst);
            for (int i = 0; i < count; ++i, d += 4) {
                d[0] = std::uint16_t(toUNorm(src[i].r, 65535.0f));
                d[1] = std::uint16_t(toUNorm(src[i].g, 65535.0f));
                d[2] = std::uint16_t(toUNorm(src[i].b, 65535.0f));
                d[3] = std::uint16_t(toUNorm(src[i].a, 65535.0f));
            }
            break;
        }
        case DxgiFormat::R10G10B10A2UNorm:
            for (int i = 0; i < count; ++i) {
                std::uint32_t v = toUNorm(src[i].r, 1023.0f) | toUNorm(src[i].g, 1023.0f) << 10 |
                                  toUNorm(src[i].b, 1023.0f) << 20 | toUNorm(src[i].a, 3.0f) << 30;
                std::memcpy(dst + 4 * i, &v, 4);
            }
            break;
        case DxgiFormat::R8G8B8A8UNorm:
        case DxgiFormat::B8G8R8A8UNorm: {
            const bool bgra = format == DxgiFormat::B8G8R8A8UNorm;
            const int done = storeBytes8(src, dst, count, bgra);
            dst += 4 * done;
            for (int i = done; i < count; ++i, dst += 4) {
                std::uint8_t r = std::uint8_t(toUNorm(src[i].r, 255.0f));
                std::uint8_t b = std::uint8_t(toUNorm(src[i].b, 255.0f));
                dst[0] = bgra ? b : r;
                dst[1] = std::uint8_t(toUNorm(src[i].g, 255.0f));
                dst[2] = bgra ? r : b;
                dst[3] = std::uint8_t(toUNorm(src[i].a, 255.0f));
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace gfx::render
