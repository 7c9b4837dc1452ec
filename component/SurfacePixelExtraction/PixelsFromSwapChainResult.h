#pragma once
// Pixels read back from a swap chain: 8-bit colours or float4 with their bounds, each array
// handed over once.
#include "component/ImageMetadata/TakenOnceArray.h"
#include "component/SurfacePixelExtraction/PixelsFromSwapChainResult.g.h"
#include "component/SurfacePixelExtraction/SwapChainPixelCapture.h"

namespace OrvinellComponent::SurfacePixelExtraction::implementation {

class PixelsFromSwapChainResult : public PixelsFromSwapChainResultT<PixelsFromSwapChainResult> {
public:
    explicit PixelsFromSwapChainResult(SurfacePixelData data)
        : m_hasFloatPixels(data.hasFloatPixels),
          m_colors(std::move(data.colorPixels)),
          m_floats(std::move(data.floatPixels)),
          m_bounds(data.bounds) {}

    bool HasFloatPixels() const noexcept { return m_hasFloatPixels; }
    // The first call takes the array; later ones get an empty one.
    rt::com_array<::Windows::UI::Color> GetColorPixels() { return m_colors.TakeBuffer(); }
    rt::com_array<::Windows::Foundation::Numerics::Vector4> GetFloatPixels() { return m_floats.TakeBuffer(); }
    ::Windows::Foundation::Rect PixelBounds() const noexcept { return m_bounds; }

private:
    const bool m_hasFloatPixels;
    ImageMetadata::implementation::TakenOnceArray<::Windows::UI::Color> m_colors;
    ImageMetadata::implementation::TakenOnceArray<::Windows::Foundation::Numerics::Vector4> m_floats;
    const ::Windows::Foundation::Rect m_bounds;
};

}  // namespace OrvinellComponent::SurfacePixelExtraction::implementation
