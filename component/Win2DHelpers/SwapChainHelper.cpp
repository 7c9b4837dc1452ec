#include "component/Win2DHelpers/SwapChainHelper.h"

#include "component/Win2DCore/Win2DInteropHelper.h"
#include "platform/graphics/Direct3D11.h"

namespace OrvinellComponent::Win2DHelpers::implementation {

using ::Windows::Graphics::DirectX::Direct3D11::IDirect3DSurface;

IDirect3DSurface SwapChainHelper::CreateDirect3DSurfaceFromSwapChain(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain) {
    if (!swapChain) return nullptr;
    const auto device = swapChain.Device();  // a failure here is the caller's
    if (!device) return nullptr;
    ::Microsoft::Graphics::Canvas::CanvasLock lock{nullptr};
    IDirect3DSurface surface{nullptr};
    try {
        auto native = Win2DCore::Win2DInteropHelper::GetNativeResource<graphics::IDXGISwapChain1>(swapChain);
        lock = device.Lock();
        rt::com_ptr<graphics::IDXGISurface2> buffer;
        rt::check_hresult(native->GetBuffer(0, graphics::IDXGISurface2::iid, buffer.put_void()));
        rt::IInspectable made;
        rt::check_hresult(CreateDirect3D11SurfaceFromDXGISurface(
            buffer.get(), reinterpret_cast<rt::abi::IInspectable**>(made.put_void())));
        if (made) surface = made.as<IDirect3DSurface>();
    } catch (const rt::hresult_error&) {
        surface = nullptr;
    }
    if (lock) lock.Close();
    return surface;
}

}  // namespace OrvinellComponent::Win2DHelpers::implementation
