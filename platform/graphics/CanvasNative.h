#pragma once
// Win2D's native interop: the native object behind a Win2D object, and the Win2D object for a
// native one.
#include "platform/graphics/Microsoft.Graphics.Canvas.decl.g.h"

namespace graphics {

using ABICanvasDevice = ::ABI::Microsoft::Graphics::Canvas::ICanvasDevice;

// Served by every Win2D resource.
struct ICanvasResourceWrapperNative : rt::abi::IUnknown {
    static constexpr rt::guid iid{"5F10688D-EA55-4D55-A3B0-4DDB55C0C20A"};
    virtual HRESULT GetNativeResource(ABICanvasDevice* device, float dpi, const rt::guid& iid, void** resource) noexcept = 0;
};

// Served by the activation factory of "Microsoft.Graphics.Canvas.CanvasDevice".
struct ICanvasFactoryNative : rt::abi::IInspectable {
    static constexpr rt::guid iid{"695C440D-04B3-4EDD-BFD9-63E51E9F7202"};
    // The existing Win2D wrapper of the resource, or a new one.
    virtual HRESULT GetOrCreate(ABICanvasDevice* device, rt::abi::IUnknown* resource, float dpi,
                                rt::abi::IInspectable** wrapper) noexcept = 0;
};

// ICanvasFactoryNative as a reference type, so that the factory can be obtained and cached like
// any other activation factory.
struct CanvasFactoryNativeRef : rt::IInspectable {
    using rt::IInspectable::IInspectable;
};

}  // namespace graphics

template <>
struct rt::interface_traits<graphics::CanvasFactoryNativeRef> {
    using abi_type = graphics::ICanvasFactoryNative;
    static constexpr rt::guid iid = graphics::ICanvasFactoryNative::iid;
    static constexpr std::u16string_view name = u"Microsoft.Graphics.Canvas.ICanvasFactoryNative";
};
