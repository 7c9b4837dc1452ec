#pragma once
// A Direct3D surface for the back buffer of a Win2D swap chain.
#include "component/Win2DHelpers/SwapChainHelper.g.h"

namespace OrvinellComponent::Win2DHelpers::implementation {

struct SwapChainHelper {
    // Null for a null swap chain, one without a device, or any failure reaching its back buffer.
    static ::Windows::Graphics::DirectX::Direct3D11::IDirect3DSurface CreateDirect3DSurfaceFromSwapChain(
        const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain);
};

}  // namespace OrvinellComponent::Win2DHelpers::implementation
