#pragma once
// The sRGB transfer curve (IEC 61966-2-1) on a colour parameter, worked in double precision;
// alpha is copied. No clamping: negatives follow the linear segment, values above 1 the power.
#include "platform/runtime/Windows.Foundation.Numerics.g.h"

namespace OrvinellComponent::ImageProcessingCore {

using ::Windows::Foundation::Numerics::Vector4;

Vector4 SrgbToLinear(const Vector4& color) noexcept;
Vector4 LinearToSrgb(const Vector4& color) noexcept;

}  // namespace OrvinellComponent::ImageProcessingCore
