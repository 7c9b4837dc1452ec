// GetOrCreate for Direct2D images: the Win2D object that wraps each, made once per resource.
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/NativeWrappers.h"

namespace Microsoft::Graphics::Canvas::implementation {
namespace {

Canvas::CanvasDevice deviceOf(graphics::ABICanvasDevice* device) {
    if (!device) rt::throw_hresult(E_INVALIDARG);
    device->AddRef();
    return Canvas::CanvasDevice(device, rt::take_ownership);
}

template <typename I>
rt::com_ptr<I> query(rt::abi::IUnknown* resource) {
    rt::com_ptr<I> result;
    resource->QueryInterface(I::iid, result.put_void());
    return result;
}

}  // namespace

rt::IInspectable WrapNativeImage(graphics::ABICanvasDevice* device, rt::abi::IUnknown* resource, float dpi) {
    if (!(dpi >= 0) || !std::isfinite(dpi)) rt::throw_hresult(E_INVALIDARG);
    resource->AddRef();
    const rt::IUnknown reference(resource, rt::take_ownership);
    if (auto* bitmap = rt::try_get_self<graphics::D2DBitmap>(reference)) {
        return graphics::NativeWrappers::GetOrCreate(resource, [&] {
            auto made = rt::make_self<CanvasBitmap>(deviceOf(device), bitmap->Pixels(), dpi > 0 ? dpi : bitmap->Dpi());
            made->AdoptNative(rt::com_ptr<graphics::D2DBitmap>(bitmap));
            return rt::as_projected<rt::IInspectable>(made);
        });
    }
    if (query<graphics::ID2D1ImageSource>(resource) || query<graphics::ID2D1TransformedImageSource>(resource)) {
        return graphics::NativeWrappers::GetOrCreate(resource, [&] {
            auto made = CanvasVirtualBitmap::Create(deviceOf(device), graphics::RenderImageOf(reference));
            rt::try_get_self<CanvasVirtualBitmap>(made)->AdoptNative(query<rt::abi::IUnknown>(resource));
            return rt::IInspectable(made);
        });
    }
    if (auto* context = rt::try_get_self<graphics::D2DColorContext>(reference)) {
        return graphics::NativeWrappers::GetOrCreate(resource, [&] {
            const auto kind = Effects::ColorManagementProfileType(context->Profile()->kind());
            auto made = rt::make_self<Effects::implementation::ColorManagementProfile>(context->Profile(), kind);
            made->AdoptNative(query<rt::abi::IUnknown>(resource));
            return rt::as_projected<rt::IInspectable>(made);
        });
    }
    rt::throw_hresult(E_NOINTERFACE);  // nothing Win2D wraps
}

}  // namespace Microsoft::Graphics::Canvas::implementation
