#pragma once
// The transform that shows a decoded bitmap upright by its EXIF orientation (1-8), as a 3x2
// matrix of row vectors whose output starts at the origin.
#include <cstdint>

#include "platform/runtime/Windows.Foundation.Numerics.g.h"

namespace OrvinellComponent::Images::implementation {

struct OrientationTransform {
    Windows::Foundation::Numerics::Matrix3x2 matrix{};
    bool swapsDimensions = false;  // orientations 5 to 8 exchange width and height
};

// width and height are the bitmap's size in DIPs. Orientations outside 2-8 give the identity.
OrientationTransform MakeOrientationTransform(std::uint16_t orientation, float width, float height) noexcept;

}  // namespace OrvinellComponent::Images::implementation
