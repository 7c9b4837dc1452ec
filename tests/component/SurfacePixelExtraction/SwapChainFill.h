#pragma once
// A swap chain's back buffer written through its DXGI buffer, for tests on either side of the
// component's exports.
#include <cstring>
#include <vector>

#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/Dxgi.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"

namespace surface_pixel_test {

// `bytes` holds `rows` rows of the buffer's format, tightly packed.
inline void FillBackBuffer(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain,
                           const std::vector<std::uint8_t>& bytes, int rows) {
    rt::com_ptr<graphics::ICanvasResourceWrapperNative> wrapper;
    rt::check_hresult(swapChain.abi()->QueryInterface(graphics::ICanvasResourceWrapperNative::iid, wrapper.put_void()));
    rt::com_ptr<graphics::IDXGISwapChain1> native;
    rt::check_hresult(wrapper->GetNativeResource(nullptr, 0, graphics::IDXGISwapChain1::iid, native.put_void()));
    rt::com_ptr<graphics::IDXGISurface2> buffer;
    rt::check_hresult(native->GetBuffer(0, graphics::IDXGISurface2::iid, buffer.put_void()));
    graphics::DXGI_MAPPED_RECT mapped{};
    rt::check_hresult(buffer->Map(&mapped, graphics::DXGI_MAP_WRITE));
    const std::size_t row = bytes.size() / std::size_t(rows);
    for (int y = 0; y < rows; ++y) std::memcpy(mapped.pBits + y * mapped.Pitch, bytes.data() + y * row, row);
    rt::check_hresult(buffer->Unmap());
}

}  // namespace surface_pixel_test
