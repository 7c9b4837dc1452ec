#include "platform/graphics/Direct3DSurface.h"

namespace graphics {

rt::com_ptr<IDXGISurface> Direct3DSurface::surface() const {
    std::lock_guard guard(m_lock);
    if (!m_surface) rt::throw_hresult(RO_E_CLOSED);
    return m_surface;
}

::Windows::Graphics::DirectX::Direct3D11::Direct3DSurfaceDescription Direct3DSurface::Description() const {
    DXGI_SURFACE_DESC desc{};
    rt::check_hresult(surface()->GetDesc(&desc));
    return {desc.Format, static_cast<std::int32_t>(desc.Width), static_cast<std::int32_t>(desc.Height),
            {static_cast<std::int32_t>(desc.SampleCount), static_cast<std::int32_t>(desc.SampleQuality)}};
}

void Direct3DSurface::Close() {
    rt::com_ptr<IDXGISurface> released;
    std::lock_guard guard(m_lock);
    released = std::exchange(m_surface, nullptr);
}

HRESULT Direct3DSurface::GetInterface(const rt::guid& iid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    return rt::impl::boundary([&] { rt::check_hresult(surface()->QueryInterface(iid, object)); });
}

}  // namespace graphics

extern "C" HRESULT CreateDirect3D11SurfaceFromDXGISurface(graphics::IDXGISurface* dxgiSurface,
                                                          rt::abi::IInspectable** graphicsSurface) noexcept {
    if (!graphicsSurface) return E_POINTER;
    *graphicsSurface = nullptr;
    if (!dxgiSurface) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        auto surface = rt::make<graphics::Direct3DSurface>(rt::com_ptr<graphics::IDXGISurface>(dxgiSurface));
        *graphicsSurface = static_cast<rt::abi::IInspectable*>(rt::detach_abi(std::move(surface)));
    });
}
