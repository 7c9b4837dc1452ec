#pragma once
// Direct2D's invalid rectangles of a Win2D effect, asked on a device context borrowed from the
// device's pool.
#include "component/Effects/CustomCanvasEffectHelper.g.h"

namespace OrvinellComponent::Effects::implementation {

struct CustomCanvasEffectHelper {
    using ICanvasEffect = ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;

    // A null effect answers 0 without touching the device. E_INVALIDARG for a null device;
    // a platform failure after the pool is reached answers 0 (no rectangles).
    static std::uint32_t GetEffectInvalidRectangleCount(const Win2DCore::DeviceWrapper& device, float dpi,
                                                        const ICanvasEffect& effect);
    static rt::com_array<::Windows::Foundation::Rect> GetEffectInvalidRectangles(const Win2DCore::DeviceWrapper& device,
                                                                                 float dpi,
                                                                                 const ICanvasEffect& effect);
};

}  // namespace OrvinellComponent::Effects::implementation
