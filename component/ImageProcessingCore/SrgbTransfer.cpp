#include "component/ImageProcessingCore/SrgbTransfer.h"

#include <cmath>

namespace OrvinellComponent::ImageProcessingCore {
namespace {

float Decode(float c) noexcept {
    const double v = c;
    return float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

float Encode(float c) noexcept {
    const double v = c;
    return float(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

template <float (*Curve)(float) noexcept>
Vector4 Apply(const Vector4& color) noexcept {
    return {Curve(color.X), Curve(color.Y), Curve(color.Z), color.W};
}

}  // namespace

Vector4 SrgbToLinear(const Vector4& color) noexcept { return Apply<Decode>(color); }
Vector4 LinearToSrgb(const Vector4& color) noexcept { return Apply<Encode>(color); }

}  // namespace OrvinellComponent::ImageProcessingCore
