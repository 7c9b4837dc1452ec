#pragma once
// Devices, swap chains filled with known pixels through their DXGI buffers, and colour helpers
// for the read-back tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "SwapChainFill.h"
#include "component/SurfacePixelExtraction/SwapChainPixelCapture.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/graphics/Dxgi.h"
#include "tests/support/HresultOf.h"

namespace surface_pixel_test {

using namespace OrvinellComponent::SurfacePixelExtraction::implementation;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Windows::Foundation::Numerics::Vector4;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
using ::Windows::UI::Color;
using Wrapper = OrvinellComponent::Win2DCore::DeviceWrapper;

inline Wrapper MakeWrapper(const graphics::DeviceProfile& profile = graphics::DefaultDeviceProfile()) {
    return rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(graphics::CreateDevice(profile));
}

// A swap chain of w x h pixels (96 DPI) whose back buffer holds `bytes`, row after row.
inline CanvasSwapChain FilledSwapChain(const Wrapper& wrapper, int w, int h, DirectXPixelFormat format,
                                       const std::vector<std::uint8_t>& bytes,
                                       CanvasAlphaMode alpha = CanvasAlphaMode::Premultiplied) {
    CanvasSwapChain swapChain(wrapper.Device(), float(w), float(h), 96, format, 2, alpha);
    FillBackBuffer(swapChain, bytes, h);
    return swapChain;
}

// B, G, R, A bytes of format 87 from colours (A, R, G, B).
inline std::vector<std::uint8_t> Bgra(const std::vector<Color>& colors) {
    std::vector<std::uint8_t> bytes;
    for (const auto& c : colors) bytes.insert(bytes.end(), {c.B, c.G, c.R, c.A});
    return bytes;
}

inline std::vector<std::uint8_t> Floats(const std::vector<Vector4>& pixels) {
    std::vector<std::uint8_t> bytes(pixels.size() * sizeof(Vector4));
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

inline bool Near(const Color& a, const Color& b, int tolerance = 0) {
    auto near = [&](int x, int y) { return std::abs(x - y) <= tolerance; };
    return near(a.A, b.A) && near(a.R, b.R) && near(a.G, b.G) && near(a.B, b.B);
}

inline std::string Text(const Color& c) {
    return "(" + std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
           std::to_string(c.B) + ")";
}

}  // namespace surface_pixel_test
