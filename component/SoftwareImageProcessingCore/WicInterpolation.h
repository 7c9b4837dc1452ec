#pragma once
// The WIC scaler's mode for the component's interpolation values; any value not listed is Fant.
#include "component/SoftwareImageProcessingCore/SoftwareImageProcessingCore.g.h"
#include "platform/imaging/wicapi/WicTypes.h"

namespace OrvinellComponent::SoftwareImageProcessingCore {

constexpr WICBitmapInterpolationMode ToWicInterpolationMode(CustomWICInterpolationMode mode) noexcept {
    switch (mode) {
        case CustomWICInterpolationMode::NearestNeighbor: return WICBitmapInterpolationModeNearestNeighbor;
        case CustomWICInterpolationMode::Linear: return WICBitmapInterpolationModeLinear;
        case CustomWICInterpolationMode::Cubic: return WICBitmapInterpolationModeCubic;
        case CustomWICInterpolationMode::HighQualityCubic: return WICBitmapInterpolationModeHighQualityCubic;
        default: return WICBitmapInterpolationModeFant;
    }
}

}  // namespace OrvinellComponent::SoftwareImageProcessingCore
