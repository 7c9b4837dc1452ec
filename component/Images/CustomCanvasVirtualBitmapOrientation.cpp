/*
 * Turns an EXIF orientation into a matrix in three steps: a mirroring, a clockwise rotation, and a
 * shift that brings the result back to the origin.
 */
#include "component/Images/CustomCanvasVirtualBitmapOrientation.h"

#include <cmath>

#include "component/Core/GeometryHelpers.h"

namespace OrvinellComponent::Images::implementation {

namespace {

using Windows::Foundation::Numerics::Matrix3x2;

// Clockwise on screen (y down), with exact values at quarter turns.
void RotationOf(float degrees, float& cosine, float& sine) noexcept {
    if (degrees == 90.0f) {
        cosine = 0.0f, sine = 1.0f;
    } else if (degrees == 180.0f) {
        cosine = -1.0f, sine = 0.0f;
    } else if (degrees == 270.0f) {
        cosine = 0.0f, sine = -1.0f;
    } else {
        const float radians = degrees / 180.0f * 3.1415927f;
        cosine = std::cos(radians), sine = std::sin(radians);
    }
}

}  // namespace

OrientationTransform MakeOrientationTransform(std::uint16_t orientation, float width, float height) noexcept {
    float angle = 0.0f;
    if (orientation == 3) angle = 180.0f;
    else if (orientation == 8) angle = 270.0f;
    else if (orientation >= 5 && orientation <= 7) angle = 90.0f;
    const float scaleX = (orientation == 2 || orientation == 7) ? -1.0f : 1.0f;
    const float scaleY = (orientation == 4 || orientation == 5) ? -1.0f : 1.0f;

    OrientationTransform result;
    result.swapsDimensions = orientation >= 5 && orientation <= 8;
    Matrix3x2& m = result.matrix;
    m = Matrix3x2{scaleX, 0.0f, 0.0f, scaleY, 0.0f, 0.0f};
    if (angle != 0.0f) {
        float cosine = 1.0f, sine = 0.0f;
        RotationOf(angle, cosine, sine);
        // Mirroring times rotation, in that order for row vectors. Orientation 5 has scaleY -1 and
        // 90 degrees, which gives {0, 1, 1, 0}: x and y change places.
        m = Matrix3x2{scaleX * cosine, scaleX * sine, -scaleY * sine, scaleY * cosine, 0.0f, 0.0f};
    }
    // Rotation about the origin moves the picture off it. For orientation 6 a 400 by 300 bitmap
    // covers x from -300 to 0, so M31 becomes 300.
    const auto bounds = Core::implementation::WinrtHelpersImpl::TransformRectBounds({0.0f, 0.0f, width, height}, m);
    m.M31 -= bounds.X;
    m.M32 -= bounds.Y;
    return result;
}

}  // namespace OrvinellComponent::Images::implementation
