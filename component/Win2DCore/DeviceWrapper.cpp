#include "component/Win2DCore/DeviceWrapper.h"

#include "component/Win2DCore/DeviceWrapperRegistry.h"
#include "component/Win2DCore/Win2DInteropHelper.h"
#include "platform/graphics/Direct3D11.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace OrvinellComponent::Win2DCore::implementation {

namespace Canvas = ::Microsoft::Graphics::Canvas;

DeviceWrapper::DeviceWrapper(const CanvasDevice& device) : m_device(device) {}

Win2DCore::DeviceWrapper DeviceWrapper::GetOrCreate(const rt::guid& key, bool forceSoftwareRenderer) {
    const bool shared = key == kSharedDeviceKey;
    auto found = DeviceWrapperRegistry::Find(key, forceSoftwareRenderer);
    if (found) {
        bool lost = true;
        try {
            lost = CheckIsDeviceLost(found.Device());
            if (lost && !shared) {
                try {
                    found.Device().RaiseDeviceLost();
                } catch (...) {
                }
            }
        } catch (...) {
            // A device that cannot be tested counts as lost, without telling its users.
        }
        if (!lost) return found;
    }
    auto device = shared ? CanvasDevice::GetSharedDevice(forceSoftwareRenderer)
                         : CanvasDevice::CreateWithForceSoftwareRendererOption(forceSoftwareRenderer);
    auto made = rt::make<DeviceWrapper>(device);
    return DeviceWrapperRegistry::Store(key, forceSoftwareRenderer, made, found);
}

bool DeviceWrapper::CheckIsDeviceLost(const CanvasDevice& device) {
    if (!device) rt::throw_hresult(E_INVALIDARG);
    auto d2d = Win2DInteropHelper::GetNativeResource<graphics::ID2D1Device1>(device);
    if (!d2d) rt::throw_hresult(E_FAIL);
    auto d2d2 = d2d.try_as<graphics::ID2D1Device2>();
    if (!d2d2) rt::throw_hresult(E_NOINTERFACE);
    rt::com_ptr<graphics::IDXGIDevice> dxgi;
    rt::check_hresult(d2d2->GetDxgiDevice(dxgi.put()));
    rt::com_ptr<graphics::ID3D11Device> d3d;
    rt::check_hresult(dxgi->QueryInterface(graphics::ID3D11Device::iid, d3d.put_void()));
    return rt::failed(d3d->GetDeviceRemovedReason());
}

DeviceWrapper& DeviceWrapper::From(const Win2DCore::IDeviceWrapper& wrapper) {
    auto* self = rt::try_get_self<DeviceWrapper>(wrapper);
    if (!self) rt::throw_hresult(E_NOINTERFACE);
    return *self;
}

bool DeviceWrapper::IsDisposed() const {
    std::lock_guard guard(m_lock);
    return m_disposed;
}

bool DeviceWrapper::GetIsDeviceLost() const {
    if (IsDisposed()) return true;
    try {
        return CheckIsDeviceLost(m_device);
    } catch (...) {
        return true;
    }
}

std::int32_t DeviceWrapper::GetMaxBitmapSizeForDevice() {
    {
        std::lock_guard guard(m_lock);
        if (m_maxBitmapSize != 0) return m_maxBitmapSize;
    }
    if (!m_device) return kDefaultMaxBitmapSize;
    std::int32_t size = 0;
    try {
        size = m_device.MaximumBitmapSizeInPixels();
    } catch (const rt::hresult_error&) {
    }
    if (size < 1) size = kDefaultMaxBitmapSize;
    std::lock_guard guard(m_lock);
    m_maxBitmapSize = size;
    return size;
}

// Cached answer first; else Win2D is asked outside the lock, a failing query counting as "not
// supported", and the answer stored. Only the lock and memory may fail here.
template <typename Read, typename Write, typename Ask>
bool DeviceWrapper::Cached(Read read, Write write, Ask ask) {
    {
        std::lock_guard guard(m_lock);
        if (const std::optional<bool> cached = read()) return *cached;
    }
    if (!m_device) return true;
    bool supported = false;
    try {
        supported = ask();
    } catch (const rt::hresult_error&) {
    }
    std::lock_guard guard(m_lock);
    write(supported);
    return supported;
}

template <typename Ask>
bool DeviceWrapper::CachedSupport(std::int32_t DeviceWrapper::*field, Ask ask) {
    return Cached([&]() -> std::optional<bool> { return this->*field ? std::optional(this->*field > 0) : std::nullopt; },
                  [&](bool supported) { this->*field = supported ? 1 : -1; }, ask);
}

template <typename Ask>
bool DeviceWrapper::CachedSupport(std::map<std::int32_t, bool> DeviceWrapper::*field, std::int32_t value, Ask ask) {
    return Cached(
        [&]() -> std::optional<bool> {
            auto found = (this->*field).find(value);
            return found != (this->*field).end() ? std::optional(found->second) : std::nullopt;
        },
        [&](bool supported) { (this->*field)[value] = supported; }, ask);
}

bool DeviceWrapper::GetIsBestQualityColorProfileSupported() {
    return CachedSupport(&DeviceWrapper::m_bestQualityColorProfile,
                         [&] { return Canvas::Effects::ColorManagementEffect::IsBestQualitySupported(m_device); });
}

bool DeviceWrapper::GetIsExtendedColorProfileSupported() {
    return CachedSupport(&DeviceWrapper::m_extendedColorProfile, [&] {
        return Canvas::Effects::ColorManagementProfile::IsSupported(Canvas::Effects::ColorManagementProfileType::Extended, m_device);
    });
}

bool DeviceWrapper::GetIsPixelFormatSupported(std::int32_t format) {
    return CachedSupport(&DeviceWrapper::m_pixelFormatSupport, format, [&] {
        return m_device.IsPixelFormatSupported(static_cast<::Windows::Graphics::DirectX::DirectXPixelFormat>(format));
    });
}

bool DeviceWrapper::GetIsBufferPrecisionSupported(std::int32_t precision) {
    return CachedSupport(&DeviceWrapper::m_bufferPrecisionSupport, precision, [&] {
        return m_device.IsBufferPrecisionSupported(static_cast<Canvas::CanvasBufferPrecision>(precision));
    });
}

bool DeviceWrapper::GetIsHistogramSupported() {
    return CachedSupport(&DeviceWrapper::m_histogram, [&] { return Canvas::CanvasImage::IsHistogramSupported(m_device); });
}

bool DeviceWrapper::GetIsHdrToneMapSupported() {
    return CachedSupport(&DeviceWrapper::m_hdrToneMap, [] { return Canvas::Effects::HdrToneMapEffect::IsSupported(); });
}

void DeviceWrapper::Close() {
    std::shared_ptr<Win2DCore::DeviceContextPool> pool;  // its last release, if ours, happens after the lock
    std::lock_guard guard(m_lock);
    m_disposed = true;
    pool = std::exchange(m_pool, nullptr);
    if (pool) pool->Empty();  // wrapper lock before pool lock
}

std::shared_ptr<Win2DCore::DeviceContextPool> DeviceWrapper::GetDeviceContextPool() {
    {
        std::lock_guard guard(m_lock);
        if (m_pool) return m_pool;
    }
    rt::com_ptr<graphics::ID2D1Device1> native;
    if (m_device) {
        try {
            native = Win2DInteropHelper::GetNativeResource<graphics::ID2D1Device1>(m_device);
        } catch (const rt::hresult_error&) {
        }
    }
    auto made = std::make_shared<Win2DCore::DeviceContextPool>(std::move(native));
    std::lock_guard guard(m_lock);
    if (!m_pool) m_pool = std::move(made);
    return m_pool;
}

}  // namespace OrvinellComponent::Win2DCore::implementation
