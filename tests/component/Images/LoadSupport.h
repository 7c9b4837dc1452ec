#pragma once
// Loading through CustomCanvasVirtualBitmap.LoadAsync and reading back what a bitmap draws, for
// the tests that link the component's objects.
#include <cstdint>
#include <vector>

#include "AwaitResult.h"
#include "ImagesTestSupport.h"
#include "PixelWords.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"

namespace images_test {

using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions;
using VirtualBitmapImpl = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap;

inline OrvinellComponent::Win2DCore::DeviceWrapper SharedDevice() {
    return DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
}

inline CustomCanvasVirtualBitmap LoadWith(const std::vector<std::uint8_t>& bytes, const CustomCanvasVirtualBitmapLoadOptions& options,
                                          const OrvinellComponent::Win2DCore::DeviceWrapper& device = SharedDevice()) {
    return AwaitResult(VirtualBitmapImpl::LoadAsync(device, RandomAccessStreamOver(bytes), options, 0, false, false));
}

inline CustomCanvasVirtualBitmap Load(const std::vector<std::uint8_t>& bytes, bool force = false) {
    auto options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ForceCanvasBitmap(force);
    return LoadWith(bytes, options);
}

// The bitmap drawn at the origin of a target of its own size.
inline std::vector<std::uint32_t> Drawn(const CustomCanvasVirtualBitmap& bitmap) {
    const auto size = bitmap.Dimensions();
    auto device = DeviceWrapperImpl::From(bitmap.Device()).Device();
    auto target = ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device, float(size.Width), float(size.Height));
    auto session = target.CreateDrawingSession();
    session.DrawImage(bitmap.VirtualBitmap());
    session.Close();
    return Words(target.GetPixelColors());
}

}  // namespace images_test
