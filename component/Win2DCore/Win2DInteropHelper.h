#pragma once
// Stepping between Win2D objects and the native objects behind them.
#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"

namespace OrvinellComponent::Win2DCore::Win2DInteropHelper {

using ::Microsoft::Graphics::Canvas::CanvasDevice;

inline graphics::ABICanvasDevice* DeviceAbi(const CanvasDevice& device) {
    return static_cast<graphics::ABICanvasDevice*>(device.abi());  // a CanvasDevice reference is its ICanvasDevice
}

// The native object of type T behind a Win2D object; the device and DPI matter only where Win2D
// must realize an image for a device.
template <typename T>
rt::com_ptr<T> GetNativeResource(const rt::IInspectable& wrapper, const CanvasDevice& device = nullptr, float dpi = 0) {
    if (!wrapper) rt::throw_hresult(E_INVALIDARG);
    rt::com_ptr<graphics::ICanvasResourceWrapperNative> native;
    const HRESULT queried = wrapper.abi()->QueryInterface(graphics::ICanvasResourceWrapperNative::iid, native.put_void());
    if (rt::failed(queried)) rt::throw_hresult(E_NOINTERFACE);
    rt::com_ptr<T> resource;
    rt::check_hresult(native->GetNativeResource(DeviceAbi(device), dpi, T::iid, resource.put_void()),
                      {__FILE__, 16, "GetNativeResource"});
    return resource;
}

// The Win2D object of type T that wraps the native resource: the existing one if it has one.
template <typename T>
T GetOrCreate(const CanvasDevice& device, rt::abi::IUnknown* resource, float dpi) {
    auto factory = rt::get_activation_factory<CanvasDevice, graphics::CanvasFactoryNativeRef>();
    rt::IInspectable wrapper;
    rt::check_hresult(rt::abi_call<graphics::CanvasFactoryNativeRef>(factory)->GetOrCreate(
                          DeviceAbi(device), resource, dpi, reinterpret_cast<rt::abi::IInspectable**>(wrapper.put_void())),
                      {__FILE__, 37, "GetOrCreate"});
    return wrapper.as<T>();
}

}  // namespace OrvinellComponent::Win2DCore::Win2DInteropHelper
