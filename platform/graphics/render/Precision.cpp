#include "platform/graphics/render/Precision.h"

#include <cmath>

#include "platform/graphics/render/Half.h"

namespace gfx::render {
namespace {

inline float quantize(float v, float levels) noexcept {
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return float(std::uint32_t(c * levels + 0.5f)) / levels;  // same rounding as storeRow
}

// An sRGB 8-bit buffer stores the encoded value: decode(round(encode(v) * 255) / 255).
inline float quantizeSrgb(float v) noexcept {
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    e = float(std::uint32_t(e * 255.0f + 0.5f)) / 255.0f;
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

int precisionRank(BufferPrecision p) noexcept {
    switch (p) {
        case BufferPrecision::Precision8UIntNormalized:
        case BufferPrecision::Precision8UIntNormalizedSrgb: return 0;
        case BufferPrecision::Precision16UIntNormalized: return 1;
        case BufferPrecision::Precision16Float: return 2;
        case BufferPrecision::Precision32Float: return 3;
    }
    return 3;
}

BufferPrecision widest(BufferPrecision a, BufferPrecision b) noexcept {
    return precisionRank(b) > precisionRank(a) ? b : a;
}

BufferPrecision precisionOfFormat(DxgiFormat format) noexcept {
    switch (format) {
        case DxgiFormat::R32G32B32A32Float: return BufferPrecision::Precision32Float;
        case DxgiFormat::R16G16B16A16Float: return BufferPrecision::Precision16Float;
        case DxgiFormat::R16G16B16A16UNorm:
        case DxgiFormat::R10G10B10A2UNorm: return BufferPrecision::Precision16UIntNormalized;
        default: return BufferPrecision::Precision8UIntNormalized;
    }
}

void quantizeRow(BufferPrecision p, Pixel* row, int count) noexcept {
    switch (p) {
        case BufferPrecision::Precision32Float:
            return;
        case BufferPrecision::Precision16Float:
            for (int i = 0; i < count; ++i)
                row[i] = {roundToHalf(row[i].r), roundToHalf(row[i].g), roundToHalf(row[i].b), roundToHalf(row[i].a)};
            return;
        case BufferPrecision::Precision16UIntNormalized:
            for (int i = 0; i < count; ++i)
                row[i] = {quantize(row[i].r, 65535.0f), quantize(row[i].g, 65535.0f), quantize(row[i].b, 65535.0f),
                          quantize(row[i].a, 65535.0f)};
            return;
        case BufferPrecision::Precision8UIntNormalized:
            for (int i = 0; i < count; ++i)
                row[i] = {quantize(row[i].r, 255.0f), quantize(row[i].g, 255.0f), quantize(row[i].b, 255.0f),
                          quantize(row[i].a, 255.0f)};
            return;
        case BufferPrecision::Precision8UIntNormalizedSrgb:
            for (int i = 0; i < count; ++i)
                row[i] = {quantizeSrgb(row[i].r), quantizeSrgb(row[i].g), quantizeSrgb(row[i].b),
                          quantize(row[i].a, 255.0f)};
            return;
    }
}

}  // namespace gfx::render
