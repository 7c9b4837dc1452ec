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

namespace {

// An unspecified alpha mode is read as premultiplied, as DXGI composes it.
gfx::render::AlphaMode renderAlphaOf(DXGI_ALPHA_MODE mode) noexcept {
    switch (mode) {
        case DXGI_ALPHA_MODE::STRAIGHT: return gfx::render::AlphaMode::Straight;
        case DXGI_ALPHA_MODE::IGNORE: return gfx::render::AlphaMode::Ignore;
        default: return gfx::render::AlphaMode::Premultiplied;
    }
}

}  // namespace

DxgiSurface::DxgiSurface(std::uint32_t width, std::uint32_t height, DirectXPixelFormat format,
                         gfx::render::AlphaMode alpha)
    : m_desc{width, height, format, 1, 0},
      m_pixels(gfx::render::Bitmap::create(width, height, static_cast<gfx::render::DxgiFormat>(format), alpha)) {}

HRESULT DxgiSurface::GetDesc(DXGI_SURFACE_DESC* desc) noexcept {
    if (!desc) return E_INVALIDARG;
    *desc = m_desc;
    return S_OK;
}

HRESULT DxgiSurface::Map(DXGI_MAPPED_RECT* lockedRect, std::uint32_t mapFlags) noexcept {
    if (!lockedRect) return E_INVALIDARG;
    lockedRect->Pitch = static_cast<std::int32_t>(m_pixels->stride());
    lockedRect->pBits = m_pixels->pixelRow(0);
    m_mapFlags.fetch_or(mapFlags, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT DxgiSurface::Unmap() noexcept {
    if (m_mapFlags.exchange(0, std::memory_order_acq_rel) & DXGI_MAP_WRITE) {
        return rt::impl::boundary([&] {
            m_pixels->invalidate({0, 0, std::int32_t(m_desc.Width), std::int32_t(m_desc.Height)});
        });
    }
    return S_OK;
}

DxgiSwapChain::DxgiSwapChain(std::uint32_t width, std::uint32_t height, DirectXPixelFormat format,
                             std::uint32_t bufferCount, DXGI_ALPHA_MODE alphaMode)
    : m_desc{width,
             height,
             format,
             0,
             {1, 0},
             DXGI_USAGE_RENDER_TARGET_OUTPUT,
             bufferCount,
             DXGI_SCALING_STRETCH,
             DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL,
             alphaMode,
             0} {
    for (std::uint32_t i = 0; i < bufferCount; ++i)
        m_buffers.push_back(rt::make_self<DxgiSurface>(width, height, format, renderAlphaOf(alphaMode)));
}

HRESULT DxgiSwapChain::GetBuffer(std::uint32_t buffer, const rt::guid& riid, void** surface) noexcept {
    if (!surface) return E_INVALIDARG;
    *surface = nullptr;
    const HRESULT failure = m_failure.load(std::memory_order_acquire);
    if (rt::failed(failure)) return failure;
    if (buffer >= m_buffers.size()) return DXGI_ERROR_INVALID_CALL;
    return static_cast<IDXGISurface2*>(m_buffers[buffer].get())->QueryInterface(riid, surface);
}

HRESULT DxgiSwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) noexcept {
    if (!desc) return E_INVALIDARG;
    const HRESULT failure = m_descFailure.load(std::memory_order_acquire);
    if (rt::failed(failure)) return failure;
    *desc = m_desc;
    return S_OK;
}

}  // namespace graphics
