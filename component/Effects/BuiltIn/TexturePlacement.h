#pragma once
// Where a texture lands over an image: its size, alignment, quarter turns and mirroring as one
// placement matrix, its placed bounds, how it repeats and the crop that keeps it within the
// image. Pure arithmetic: no state, no lock, no Win2D call, no failure.
#include <cstdint>

#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/runtime/Windows.Foundation.Numerics.g.h"
#include "platform/runtime/Windows.Foundation.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// The record's geometry, as stored (values outside the documented ones included).
struct TextureGeometry {
    std::int32_t sizeMode = 2;
    ::Windows::Foundation::Numerics::Vector2 scaledSize{0, 0};
    ::Windows::Foundation::Numerics::Vector2 scale{1, 1};
    ::Windows::Foundation::Numerics::Vector2 offset{0, 0};
    std::int32_t horizontalAlign = 0;
    std::int32_t verticalAlign = 0;
    std::int32_t rotation = 0;
    std::int32_t flip = 0;
    std::int32_t tileHorizontal = 3;
    std::int32_t tileVertical = 3;
};

struct TexturePlacement {
    bool needsPlacement = false;
    ::Windows::Foundation::Numerics::Matrix3x2 placement{1, 0, 0, 1, 0, 0};  // meaningful when needsPlacement
    ::Windows::Foundation::Rect placedBounds{};
    bool tiling = false;
    ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior extendX =
        ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior::Mirror;
    ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior extendY =
        ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior::Mirror;
    ::Windows::Foundation::Rect crop{};
};

// A texture of width x height pixels (0 x 0 when there is none) over image bounds `bounds`.
TexturePlacement PlaceTexture(float width, float height, const ::Windows::Foundation::Rect& bounds,
                              const TextureGeometry& geometry) noexcept;

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
