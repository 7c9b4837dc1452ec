#pragma once
// A swap chain without a display: its back buffers are DXGI surfaces whose pixels live in memory.
#include <atomic>
#include <vector>

#include "platform/graphics/Dxgi.h"
#include "platform/runtime/implements.h"

namespace graphics {

// Bytes per pixel of the formats the CPU device renders; 0 for any other.
std::uint32_t BytesPerPixel(::Windows::Graphics::DirectX::DirectXPixelFormat format) noexcept;

class DxgiSurface : public rt::implements<DxgiSurface, IDXGISurface2> {
public:
    DxgiSurface(std::uint32_t width, std::uint32_t height, ::Windows::Graphics::DirectX::DirectXPixelFormat format);

    HRESULT GetDesc(DXGI_SURFACE_DESC* desc) noexcept override;
    HRESULT Map(DXGI_MAPPED_RECT* lockedRect, std::uint32_t mapFlags) noexcept override;
    HRESULT Unmap() noexcept override;

private:
    const DXGI_SURFACE_DESC m_desc;
    const std::uint32_t m_pitch;
    std::vector<std::uint8_t> m_pixels;
};

class DxgiSwapChain : public rt::implements<DxgiSwapChain, IDXGISwapChain1> {
public:
    DxgiSwapChain(std::uint32_t width, std::uint32_t height, ::Windows::Graphics::DirectX::DirectXPixelFormat format,
                  std::uint32_t bufferCount);

    HRESULT GetBuffer(std::uint32_t buffer, const rt::guid& riid, void** surface) noexcept override;

    void FailBuffers(HRESULT failure) noexcept { m_failure.store(failure, std::memory_order_release); }

private:
    std::vector<rt::com_ptr<DxgiSurface>> m_buffers;
    std::atomic<HRESULT> m_failure{S_OK};
};

}  // namespace graphics
