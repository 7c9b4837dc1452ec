#include "fuzz/component/LoadEntry.h"

#include <algorithm>
#include <future>

#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "fuzz/imaging/WicEntry.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"

namespace imaging::fuzz {
namespace {

using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
using VirtualBitmapImpl = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap;

constexpr float kRegionSide = 32;

volatile std::uint64_t sink;

CustomCanvasVirtualBitmap Load(const OrvinellComponent::Win2DCore::DeviceWrapper& device, const std::uint8_t* data,
                               std::size_t size, std::uint32_t frame, bool compose, bool forceCanvasBitmap) {
    auto options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ForceCanvasBitmap(forceCanvasBitmap);
    auto operation =
        VirtualBitmapImpl::LoadAsync(device, MemoryStreamOver({data, size}), options, frame, compose, compose);
    std::promise<void> done;
    operation.Completed([&](const auto&, Windows::Foundation::AsyncStatus) { done.set_value(); });
    done.get_future().get();
    return operation.GetResults();
}

// A region from a third of the way in, drawn 1:1 at the target's origin.
void DrawRegion(const CustomCanvasVirtualBitmap& bitmap) {
    const auto size = bitmap.Dimensions();
    auto device = DeviceWrapperImpl::From(bitmap.Device()).Device();
    auto target = ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device, kRegionSide, kRegionSide);
    auto session = target.CreateDrawingSession();
    const float x = float(size.Width / 3), y = float(size.Height / 3);
    session.DrawImage(bitmap.VirtualBitmap(), Windows::Foundation::Rect{0, 0, kRegionSide, kRegionSide},
                      Windows::Foundation::Rect{x, y, kRegionSide, kRegionSide});
    session.Close();
    for (const auto& c : target.GetPixelColors()) sink = sink + c.A + c.R + c.G + c.B;
}

void LoadAndDraw(const std::uint8_t* data, std::size_t size, std::uint32_t frame, bool compose,
                 bool forceCanvasBitmap) {
    static const auto device = DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
    try {
        auto bitmap = Load(device, data, size, frame, compose, forceCanvasBitmap);
        DrawRegion(bitmap);
        bitmap.Close();
    } catch (const rt::hresult_error&) {
        // A refused file fails the load; only crashes, leaks and hangs are faults here.
    }
}

}  // namespace

int exerciseLoad(const std::uint8_t* data, std::size_t size) {
    // The input's length picks the bitmap kind and whether a second frame is composed, so the
    // corpus reaches both without bytes of its own.
    LoadAndDraw(data, size, 0, false, size & 1);
    if (size & 2) LoadAndDraw(data, size, 1, true, false);
    return 0;
}

}  // namespace imaging::fuzz
