#pragma once
// Direct3D 11 as the CPU device offers it: the device-removed test, and the Windows Runtime
// surface over a DXGI surface.
#include "platform/graphics/Dxgi.h"
#include "platform/runtime/api.h"

namespace graphics {

struct ID3D11Device : rt::abi::IUnknown {
    static constexpr rt::guid iid{"DB6F6DDB-AC77-4E88-8253-819DF9BBF140"};
    // S_OK while the device works; the removal reason once it has been removed or reset.
    virtual HRESULT GetDeviceRemovedReason() noexcept = 0;
};

// Served by Windows Runtime Direct3D objects: the DXGI object they wrap.
struct IDirect3DDxgiInterfaceAccess : rt::abi::IUnknown {
    static constexpr rt::guid iid{"A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1"};
    virtual HRESULT GetInterface(const rt::guid& iid, void** object) noexcept = 0;
};

}  // namespace graphics

extern "C" {
// An IDirect3DSurface (as IInspectable) that shares the DXGI surface.
[[nodiscard]] RT_API HRESULT CreateDirect3D11SurfaceFromDXGISurface(graphics::IDXGISurface* dxgiSurface,
                                                                    rt::abi::IInspectable** graphicsSurface) noexcept;
}
