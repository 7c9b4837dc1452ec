#pragma once
// The DXGI interfaces of the CPU device: the device, surfaces with CPU-visible pixels, and the
// swap chain whose back buffers they are.
#include <cstdint>

#include "platform/graphics/Windows.Graphics.DirectX.decl.g.h"
#include "platform/runtime/unknown.h"

namespace graphics {

struct DXGI_SURFACE_DESC {
    std::uint32_t Width;
    std::uint32_t Height;
    ::Windows::Graphics::DirectX::DirectXPixelFormat Format;
    std::uint32_t SampleCount;
    std::uint32_t SampleQuality;
};

struct DXGI_MAPPED_RECT {
    std::int32_t Pitch;
    std::uint8_t* pBits;
};

using ::DXGI_ERROR_INVALID_CALL;  // listed with the other codes in platform/runtime/hresult_list.h

inline constexpr std::uint32_t DXGI_MAP_READ = 1;
inline constexpr std::uint32_t DXGI_MAP_WRITE = 2;

enum class DXGI_ALPHA_MODE : std::uint32_t { UNSPECIFIED = 0, PREMULTIPLIED = 1, STRAIGHT = 2, IGNORE = 3 };

struct DXGI_SAMPLE_DESC {
    std::uint32_t Count;
    std::uint32_t Quality;
};

struct DXGI_SWAP_CHAIN_DESC1 {
    std::uint32_t Width;
    std::uint32_t Height;
    ::Windows::Graphics::DirectX::DirectXPixelFormat Format;
    std::int32_t Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    std::uint32_t BufferUsage;
    std::uint32_t BufferCount;
    std::uint32_t Scaling;     // DXGI_SCALING
    std::uint32_t SwapEffect;  // DXGI_SWAP_EFFECT
    DXGI_ALPHA_MODE AlphaMode;
    std::uint32_t Flags;
};

// What a windowless swap chain describes: its buffers are render targets (DXGI_USAGE_RENDER_TARGET_OUTPUT)
// presented by flip-sequential with stretch scaling, as Win2D makes them for composition.
inline constexpr std::uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
inline constexpr std::uint32_t DXGI_SCALING_STRETCH = 0;
inline constexpr std::uint32_t DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3;

struct IDXGIDevice : rt::abi::IUnknown {
    static constexpr rt::guid iid{"54EC77FA-1377-44E6-8C32-88FD5F44C84C"};
};

struct IDXGISurface : rt::abi::IUnknown {
    static constexpr rt::guid iid{"CAFCB56C-6AC3-4889-BF47-9E23BBD260EC"};
    virtual HRESULT GetDesc(DXGI_SURFACE_DESC* desc) noexcept = 0;
    virtual HRESULT Map(DXGI_MAPPED_RECT* lockedRect, std::uint32_t mapFlags) noexcept = 0;
    virtual HRESULT Unmap() noexcept = 0;
};

// IDXGISurface1 (GDI access) has no meaning here and is left out of the chain.
struct IDXGISurface2 : IDXGISurface {
    using base_interface = IDXGISurface;
    static constexpr rt::guid iid{"ABA496DD-B617-4CB8-A866-BC44D7EB1FA2"};
};

struct IDXGISwapChain : rt::abi::IUnknown {
    static constexpr rt::guid iid{"310D36A0-D2E7-4C0A-AA04-6A9D23B8886A"};
    virtual HRESULT GetBuffer(std::uint32_t buffer, const rt::guid& riid, void** surface) noexcept = 0;
};

struct IDXGISwapChain1 : IDXGISwapChain {
    using base_interface = IDXGISwapChain;
    static constexpr rt::guid iid{"790A45F7-0D42-4876-983A-0A55CFE6F4AA"};
    virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) noexcept = 0;
};

}  // namespace graphics
