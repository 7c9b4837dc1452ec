#pragma once
// Win2D's CanvasDevice on the CPU renderer.
#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/DeviceLock.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/graphics/NativeDevice.h"
#include "platform/runtime/event.h"

namespace Microsoft::Graphics::Canvas::implementation {

using DeviceLostHandler = ::Windows::Foundation::TypedEventHandler<Canvas::CanvasDevice, rt::IInspectable>;

class CanvasDevice : public CanvasDeviceT<CanvasDevice, graphics::ICanvasResourceWrapperNative> {
public:
    explicit CanvasDevice(rt::com_ptr<graphics::D2DDevice> native);
    ~CanvasDevice();

    // Every device is made here, so that the native device finds its wrapper again.
    static Canvas::CanvasDevice Create(const graphics::DeviceProfile& profile, bool forceSoftwareRenderer);
    // The wrapper of a native device of this platform, made when it has none.
    static Canvas::CanvasDevice GetOrCreate(const rt::com_ptr<graphics::D2DDevice>& native);
    // The implementation behind a device; E_INVALIDARG for null or a device of another platform.
    static CanvasDevice& From(const Canvas::CanvasDevice& device);

    static Canvas::CanvasDevice CreateWithForceSoftwareRendererOption(bool forceSoftwareRenderer);
    // One device per flag for the process, replaced once it is lost.
    static Canvas::CanvasDevice GetSharedDevice(bool forceSoftwareRenderer);

    Canvas::CanvasDevice Device();

    bool ForceSoftwareRenderer() const { return m_native->IsSoftware(); }
    std::int32_t MaximumBitmapSizeInPixels() const;
    bool IsPixelFormatSupported(::Windows::Graphics::DirectX::DirectXPixelFormat pixelFormat) const;
    bool IsBufferPrecisionSupported(CanvasBufferPrecision bufferPrecision) const;
    rt::event_token DeviceLost(const DeviceLostHandler& handler) { return m_deviceLost.add(handler); }
    void DeviceLost(const rt::event_token& token) { m_deviceLost.remove(token); }
    bool IsDeviceLost(std::int32_t hresult) const;
    void RaiseDeviceLost();
    Canvas::CanvasLock Lock();

    HRESULT GetNativeResource(graphics::ABICanvasDevice* device, float dpi, const rt::guid& iid, void** resource) noexcept override;

    // A capability answer, or the profile's failure when the query is set to fail.
    bool Answer(graphics::DeviceQuery query, bool answer) const;
    bool IsRemoved() const noexcept { return rt::failed(m_native->Dxgi().GetDeviceRemovedReason()); }
    const graphics::D2DDevice& Native() const noexcept { return *m_native; }
    graphics::DeviceLock& DeviceLockObject() noexcept { return m_lock; }

private:
    const rt::com_ptr<graphics::D2DDevice> m_native;
    rt::event<DeviceLostHandler> m_deviceLost;
    graphics::DeviceLock m_lock;
};

// The Win2D wrapper of a Direct2D bitmap, image source, transformed image source or colour
// context of this platform (NativeInterop.cpp); E_NOINTERFACE for anything else, E_INVALIDARG for
// a null device where a new wrapper needs one. A DPI of 0 takes the resource's own.
rt::IInspectable WrapNativeImage(graphics::ABICanvasDevice* device, rt::abi::IUnknown* resource, float dpi);

// ICanvasFactoryNative, served by the activation factory of CanvasDevice.
struct CanvasFactoryNative : graphics::ICanvasFactoryNative {
    HRESULT GetOrCreate(graphics::ABICanvasDevice* device, rt::abi::IUnknown* resource, float dpi,
                        rt::abi::IInspectable** wrapper) noexcept override;
};

}  // namespace Microsoft::Graphics::Canvas::implementation

namespace Microsoft::Graphics::Canvas::factory_implementation {

template <>
struct CanvasDevice<implementation::CanvasDevice>
    : CanvasDevice<implementation::CanvasDevice, implementation::CanvasFactoryNative> {};

}  // namespace Microsoft::Graphics::Canvas::factory_implementation
