#pragma once
// The Windows Runtime surface over a DXGI surface, as CreateDirect3D11SurfaceFromDXGISurface
// makes it.
#include <mutex>

#include "platform/graphics/Direct3D11.h"
#include "platform/graphics/Windows.Graphics.DirectX.g.h"

namespace graphics {

class Direct3DSurface
    : public rt::implements<Direct3DSurface, ::Windows::Graphics::DirectX::Direct3D11::IDirect3DSurface,
                            ::Windows::Foundation::IClosable, IDirect3DDxgiInterfaceAccess> {
public:
    explicit Direct3DSurface(rt::com_ptr<IDXGISurface> surface) : m_surface(std::move(surface)) {}

    ::Windows::Graphics::DirectX::Direct3D11::Direct3DSurfaceDescription Description() const;
    void Close();

    HRESULT GetInterface(const rt::guid& iid, void** object) noexcept override;

private:
    rt::com_ptr<IDXGISurface> surface() const;

    mutable std::mutex m_lock;
    rt::com_ptr<IDXGISurface> m_surface;  // null once closed
};

}  // namespace graphics
