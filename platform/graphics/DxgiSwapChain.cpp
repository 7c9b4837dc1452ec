#include "platform/graphics/DxgiSwapChain.h"

namespace graphics {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

std::uint32_t BytesPerPixel(DirectXPixelFormat format) noexcept {
    switch (format) {
        case DirectXPixelFormat::B8G8R8A8UIntNormalized:
        case DirectXPixelFormat::R10G10B10A2UIntNormalized: return 4;
        case DirectXPixelFormat::R16G16B16A16UIntNormalized:
        case DirectXPixelFormat::R16G16B16A16Float: return 8;
        case DirectXPixelFormat::R32G32B32A32Float: return 16;
        default: return 0;
    }
}

DxgiSurface::DxgiSurface(std::uint32_t width, std::uint32_t height, DirectXPixelFormat format)
    : m_desc{width, height, format, 1, 0},
      m_pitch(width * BytesPerPixel(format)),
      m_pixels(static_cast<std::size_t>(m_pitch) * height) {}

HRESULT DxgiSurface::GetDesc(DXGI_SURFACE_DESC* desc) noexcept {
    if (!desc) return E_INVALIDARG;
    *desc = m_desc;
    return S_OK;
}

HRESULT DxgiSurface::Map(DXGI_MAPPED_RECT* lockedRect, std::uint32_t) noexcept {
    if (!lockedRect) return E_INVALIDARG;
    lockedRect->Pitch = static_cast<std::int32_t>(m_pitch);
    lockedRect->pBits = m_pixels.data();
    return S_OK;
}

HRESULT DxgiSurface::Unmap() noexcept { return S_OK; }

DxgiSwapChain::DxgiSwapChain(std::uint32_t width, std::uint32_t height, DirectXPixelFormat format, std::uint32_t bufferCount) {
    for (std::uint32_t i = 0; i < bufferCount; ++i) m_buffers.push_back(rt::make_self<DxgiSurface>(width, height, format));
}

HRESULT DxgiSwapChain::GetBuffer(std::uint32_t buffer, const rt::guid& riid, void** surface) noexcept {
    if (!surface) return E_INVALIDARG;
    *surface = nullptr;
    const HRESULT failure = m_failure.load(std::memory_order_acquire);
    if (rt::failed(failure)) return failure;
    if (buffer >= m_buffers.size()) return DXGI_ERROR_INVALID_CALL;
    return static_cast<IDXGISurface2*>(m_buffers[buffer].get())->QueryInterface(riid, surface);
}

}  // namespace graphics
