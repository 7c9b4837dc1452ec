#pragma once
// The Direct2D interfaces of the CPU device. Device contexts gain their drawing, bitmap and
// effect calls with the renderer.
#include <cstdint>

#include "platform/graphics/Dxgi.h"

namespace graphics {

enum class D2D1_DEVICE_CONTEXT_OPTIONS : std::uint32_t { NONE = 0, ENABLE_MULTITHREADED_OPTIMIZATIONS = 1 };

struct ID2D1Device;

struct ID2D1DeviceContext : rt::abi::IUnknown {
    static constexpr rt::guid iid{"E8F7FE7A-191C-466D-AD95-975678BDA998"};
    virtual void GetDevice(ID2D1Device** device) noexcept = 0;
};

struct ID2D1Device : rt::abi::IUnknown {
    static constexpr rt::guid iid{"47DD575D-AC05-4CDD-8049-9B02CD16F44C"};
    virtual HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options, ID2D1DeviceContext** deviceContext) noexcept = 0;
};

struct ID2D1Device1 : ID2D1Device {
    using base_interface = ID2D1Device;
    static constexpr rt::guid iid{"D21768E1-23A4-4823-A14B-7C3EBA85D658"};
};

struct ID2D1Device2 : ID2D1Device1 {
    using base_interface = ID2D1Device1;
    static constexpr rt::guid iid{"A44472E1-8DFB-4E60-8492-6E2861C9CA8B"};
    virtual HRESULT GetDxgiDevice(IDXGIDevice** dxgiDevice) noexcept = 0;
};

}  // namespace graphics
