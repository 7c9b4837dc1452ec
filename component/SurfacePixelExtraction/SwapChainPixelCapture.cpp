#include "component/SurfacePixelExtraction/SwapChainPixelCapture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "component/SurfacePixelExtraction/SurfacePixelConversion.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "component/Win2DCore/Win2DInteropHelper.h"
#include "platform/graphics/Direct2D.h"

namespace OrvinellComponent::SurfacePixelExtraction::implementation {
namespace {

using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Microsoft::Graphics::Canvas::CanvasLock;
using Win2DCore::BorrowedDeviceContext;
using Win2DCore::Win2DInteropHelper::GetNativeResource;
using Win2DCore::Win2DInteropHelper::GetOrCreate;
using WrapperImpl = Win2DCore::implementation::DeviceWrapper;

constexpr float kDpi = 96.0f;

#define ORV_CHECK(call, operation) rt::check_hresult((call), {__FILE__, __LINE__, operation})

// DXGI's premultiplied, straight and ignore carry over; unspecified (or anything else) is read
// as premultiplied.
graphics::D2D1_ALPHA_MODE AlphaModeOf(graphics::DXGI_ALPHA_MODE mode) noexcept {
    switch (mode) {
        case graphics::DXGI_ALPHA_MODE::PREMULTIPLIED: return graphics::D2D1_ALPHA_MODE::PREMULTIPLIED;
        case graphics::DXGI_ALPHA_MODE::STRAIGHT: return graphics::D2D1_ALPHA_MODE::STRAIGHT;
        case graphics::DXGI_ALPHA_MODE::IGNORE: return graphics::D2D1_ALPHA_MODE::IGNORE;
        default: return graphics::D2D1_ALPHA_MODE::PREMULTIPLIED;
    }
}

// Held until the scope ends, on every path.
class DeviceLockScope {
public:
    explicit DeviceLockScope(const CanvasDevice& device) : m_lock(device.Lock()) {}
    ~DeviceLockScope() {
        try {
            m_lock.Close();
        } catch (const rt::hresult_error&) {  // a lock that cannot close is released with its last reference
        }
    }
    DeviceLockScope(const DeviceLockScope&) = delete;
    DeviceLockScope& operator=(const DeviceLockScope&) = delete;

private:
    CanvasLock m_lock;
};

// The wrapper's device when `object` lives on it, else null.
template <typename T>
CanvasDevice SharedDevice(const Win2DCore::DeviceWrapper& deviceWrapper, const T& object) {
    if (!deviceWrapper || !object) return nullptr;
    CanvasDevice device = deviceWrapper.Device();
    if (!device || !(object.Device() == device)) return nullptr;
    return device;
}

}  // namespace

PixelRegion ClipAndRoundRegion(const Rect& region, ::Windows::Graphics::Imaging::BitmapSize size) noexcept {
    const float w = float(size.Width), h = float(size.Height);
    const float left = region.X > 0 ? region.X : 0, top = region.Y > 0 ? region.Y : 0;
    const float right = std::min(region.X + region.Width, w), bottom = std::min(region.Y + region.Height, h);
    if (!(left <= right) || !(top <= bottom)) return {};
    const float width = right - left, height = bottom - top;
    const float roundedLeft = std::round(left), roundedTop = std::round(top);
    return {roundedLeft, roundedTop, std::round(left + width) - roundedLeft, std::round(top + height) - roundedTop};
}

CanvasBitmap CreateBitmapFromSwapChain(const Win2DCore::DeviceWrapper& deviceWrapper,
                                       const CanvasSwapChain& swapChain) {
    const CanvasDevice device = SharedDevice(deviceWrapper, swapChain);
    if (!device) return nullptr;
    try {
        BorrowedDeviceContext context(WrapperImpl::From(deviceWrapper).GetDeviceContextPool());
        const auto native = GetNativeResource<graphics::IDXGISwapChain1>(swapChain);
        rt::com_ptr<graphics::ID2D1Bitmap1> bitmap;
        {
            // No other user of the device changes the swap chain while its buffer is taken.
            DeviceLockScope lock(device);
            graphics::DXGI_SWAP_CHAIN_DESC1 desc{};
            ORV_CHECK(native->GetDesc1(&desc), "CreateBitmapFromSwapChain");
            rt::com_ptr<graphics::IDXGISurface2> surface;
            ORV_CHECK(native->GetBuffer(0, graphics::IDXGISurface2::iid, surface.put_void()),
                      "CreateBitmapFromSwapChain");
            const graphics::D2D1_BITMAP_PROPERTIES1 properties{
                {std::uint32_t(desc.Format), AlphaModeOf(desc.AlphaMode)},
                kDpi,
                kDpi,
                graphics::D2D1_BITMAP_OPTIONS::CANNOT_DRAW,
                nullptr};
            ORV_CHECK(context->CreateBitmapFromDxgiSurface(surface.get(), &properties, bitmap.put()),
                      "CreateBitmapFromSwapChain");
        }
        if (!bitmap) return nullptr;
        return GetOrCreate<CanvasBitmap>(device, bitmap.get(), kDpi);
    } catch (const rt::hresult_error&) {
        return nullptr;
    }
}

void CopyBitmapRegion(const Win2DCore::DeviceWrapper& deviceWrapper, const CanvasBitmap& source, const Rect& region,
                      CachedRegionBitmap& target, bool cpuReadable) {
    const CanvasDevice device = SharedDevice(deviceWrapper, source);
    const PixelRegion r = device ? ClipAndRoundRegion(region, source.SizeInPixels()) : PixelRegion{};
    if (r.empty()) {
        target.region = {0, 0, 0, 0};
        return;
    }
    const auto width = std::uint32_t(r.width), height = std::uint32_t(r.height);
    bool reuse = false;
    if (target.bitmap) {
        const auto size = target.bitmap.SizeInPixels();
        reuse = target.bitmap.Device() == device && size.Width >= width && size.Height >= height &&
                target.bitmap.Format() == source.Format() && target.bitmap.AlphaMode() == source.AlphaMode() &&
                (target.cpuReadable || !cpuReadable);
    }
    if (!reuse) {
        if (target.bitmap) {
            // Dropped before anything can fail, so that the record never keeps a closed bitmap.
            auto old = std::exchange(target.bitmap, nullptr);
            target.cpuReadable = false;
            old.Close();
        }
        const auto native = GetNativeResource<graphics::ID2D1Bitmap1>(source, device);
        const graphics::D2D1_BITMAP_PROPERTIES1 properties{
            native->GetPixelFormat(), kDpi, kDpi,
            cpuReadable ? graphics::D2D1_BITMAP_OPTIONS::CPU_READ | graphics::D2D1_BITMAP_OPTIONS::CANNOT_DRAW
                        : graphics::D2D1_BITMAP_OPTIONS::NONE,
            nullptr};
        rt::com_ptr<graphics::ID2D1Bitmap1> made;
        {
            BorrowedDeviceContext context(WrapperImpl::From(deviceWrapper).GetDeviceContextPool());
            ORV_CHECK(context->CreateBitmap({width, height}, nullptr, 0, &properties, made.put()), "CopyBitmapRegion");
        }
        target.bitmap = GetOrCreate<CanvasBitmap>(device, made.get(), kDpi);
    }
    target.bitmap.CopyPixelsFromBitmap(source, 0, 0, std::int32_t(r.left), std::int32_t(r.top), std::int32_t(width),
                                       std::int32_t(height));
    target.region = {0, 0, r.width, r.height};
    target.cpuReadable = cpuReadable;
}

SurfacePixelData ReadPixelsFromBitmap(const CanvasBitmap& bitmap, const Rect& region) {
    SurfacePixelData data;
    if (!bitmap) return data;
    const auto format = std::uint32_t(bitmap.Format());
    const PixelRegion r = ClipAndRoundRegion(region, bitmap.SizeInPixels());
    if (r.empty()) return data;
    const auto native = GetNativeResource<graphics::ID2D1Bitmap1>(bitmap, bitmap.Device());
    graphics::D2D1_MAPPED_RECT mapped{};
    ORV_CHECK(native->Map(graphics::D2D1_MAP_OPTIONS::READ, &mapped), "ReadPixelsFromBitmap");
    const std::uint64_t byteCount = std::uint64_t(mapped.pitch) * native->GetPixelSize().height;
    const MappedSurface surface{
        mapped.bits, std::uint32_t(std::min<std::uint64_t>(byteCount, std::numeric_limits<std::uint32_t>::max())),
        mapped.pitch};
    const auto columns = std::uint32_t(r.width), rows = std::uint32_t(r.height);
    try {
        if (format == 87) {
            data.colorPixels = ConvertSurfacePixelsToColors(surface, columns, rows, format);
        } else {
            data.hasFloatPixels = true;
            data.floatPixels = ConvertSurfacePixelsToFloat4(surface, columns, rows, format);
        }
    } catch (...) {
        (void)native->Unmap();  // the conversion's failure is the one reported
        throw;
    }
    ORV_CHECK(native->Unmap(), "ReadPixelsFromBitmap");
    data.bounds = {r.left, r.top, r.width, r.height};
    return data;
}

}  // namespace OrvinellComponent::SurfacePixelExtraction::implementation
