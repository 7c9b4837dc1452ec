#pragma once
// The component's handle on one Win2D device: the registry of wrappers by device key, cached
// capability answers, and the device's pool of Direct2D device contexts.
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "component/Win2DCore/DeviceContextPool.h"
#include "component/Win2DCore/DeviceWrapper.g.h"

namespace OrvinellComponent::Win2DCore::implementation {

using ::Microsoft::Graphics::Canvas::CanvasDevice;

class DeviceWrapper : public DeviceWrapperT<DeviceWrapper> {
public:
    static constexpr rt::guid kSharedDeviceKey{"C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5"};
    static constexpr rt::guid kExportDeviceKey{"EF3391C9-074E-4D4C-8114-192D5E3F6E0D"};
    // Answers when there is no device, and the fallback for a failed or senseless size.
    static constexpr std::int32_t kDefaultMaxBitmapSize = 4096;

    explicit DeviceWrapper(const CanvasDevice& device);

    static Win2DCore::DeviceWrapper GetOrCreate(const rt::guid& key, bool forceSoftwareRenderer);
    static rt::guid SharedDeviceKey() { return kSharedDeviceKey; }
    static rt::guid ExportDeviceKey() { return kExportDeviceKey; }

    // The device-removed test; raises for a null device or one without a Direct2D device.
    static bool CheckIsDeviceLost(const CanvasDevice& device);
    // The implementation behind a wrapper; E_NOINTERFACE for a foreign object.
    static DeviceWrapper& From(const Win2DCore::IDeviceWrapper& wrapper);

    CanvasDevice Device() const { return m_device; }
    bool IsDisposed() const;
    bool GetIsDeviceLost() const;
    std::int32_t GetMaxBitmapSizeForDevice();
    bool GetIsBestQualityColorProfileSupported();
    bool GetIsExtendedColorProfileSupported();
    bool GetIsPixelFormatSupported(std::int32_t format);
    bool GetIsBufferPrecisionSupported(std::int32_t precision);
    bool GetIsHistogramSupported();
    bool GetIsHdrToneMapSupported();
    void Close();

    // The wrapper's pool, made on first use and again after Close.
    std::shared_ptr<Win2DCore::DeviceContextPool> GetDeviceContextPool();

private:
    template <typename Read, typename Write, typename Ask>
    bool Cached(Read read, Write write, Ask ask);
    template <typename Ask>
    bool CachedSupport(std::int32_t DeviceWrapper::*field, Ask ask);
    template <typename Ask>
    bool CachedSupport(std::map<std::int32_t, bool> DeviceWrapper::*field, std::int32_t value, Ask ask);

    mutable std::recursive_mutex m_lock;
    const CanvasDevice m_device;
    bool m_disposed = false;
    std::shared_ptr<Win2DCore::DeviceContextPool> m_pool;
    std::int32_t m_maxBitmapSize = 0;  // 0: not asked yet
    // Tri-states: 0 not asked yet, 1 supported, -1 not supported.
    std::int32_t m_bestQualityColorProfile = 0;
    std::int32_t m_extendedColorProfile = 0;
    std::map<std::int32_t, bool> m_pixelFormatSupport;
    std::map<std::int32_t, bool> m_bufferPrecisionSupport;
    std::int32_t m_histogram = 0;
    std::int32_t m_hdrToneMap = 0;
};

}  // namespace OrvinellComponent::Win2DCore::implementation
