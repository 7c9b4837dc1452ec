#pragma once
// A swap chain without a display: its back buffers are DXGI surfaces whose pixels live in memory,
// in a renderer bitmap that Direct2D bitmaps made from the surface share.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/graphics/Dxgi.h"
#include "platform/graphics/render/Bitmap.h"
#include "platform/runtime/implements.h"

namespace graphics {

// Bytes per pixel of the formats the CPU device renders; 0 for any other.
std::uint32_t BytesPerPixel(::Windows::Graphics::DirectX::DirectXPixelFormat format) noexcept;

class DxgiSurface : public rt::implements<DxgiSurface, IDXGISurface2> {
public:
    // The pixels are read with `alpha` when a Direct2D bitmap of the surface is drawn.
    DxgiSurface(std::uint32_t width, std::uint32_t height, ::Windows::Graphics::DirectX::DirectXPixelFormat format,
                gfx::render::AlphaMode alpha = gfx::render::AlphaMode::Premultiplied);

    HRESULT GetDesc(DXGI_SURFACE_DESC* desc) noexcept override;
    HRESULT Map(DXGI_MAPPED_RECT* lockedRect, std::uint32_t mapFlags) noexcept override;
    // Written pixels reach the renderer's caches of the bitmap here.
    HRESULT Unmap() noexcept override;

    const std::shared_ptr<gfx::render::Bitmap>& Pixels() const noexcept { return m_pixels; }

private:
    const DXGI_SURFACE_DESC m_desc;
    const std::shared_ptr<gfx::render::Bitmap> m_pixels;
    std::atomic<std::uint32_t> m_mapFlags{0};
};

class DxgiSwapChain : public rt::implements<DxgiSwapChain, IDXGISwapChain1> {
public:
    DxgiSwapChain(std::uint32_t width, std::uint32_t height, ::Windows::Graphics::DirectX::DirectXPixelFormat format,
                  std::uint32_t bufferCount, DXGI_ALPHA_MODE alphaMode = DXGI_ALPHA_MODE::PREMULTIPLIED);

    HRESULT GetBuffer(std::uint32_t buffer, const rt::guid& riid, void** surface) noexcept override;
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) noexcept override;

    // Makes GetBuffer, or GetDesc1, fail from now on (S_OK mends it), for tests of the callers' failure paths.
    void FailBuffers(HRESULT failure) noexcept { m_failure.store(failure, std::memory_order_release); }
    void FailDescription(HRESULT failure) noexcept { m_descFailure.store(failure, std::memory_order_release); }

private:
    const DXGI_SWAP_CHAIN_DESC1 m_desc;
    std::vector<rt::com_ptr<DxgiSurface>> m_buffers;
    std::atomic<HRESULT> m_failure{S_OK};
    std::atomic<HRESULT> m_descFailure{S_OK};
};

}  // namespace graphics
