/*
 * Wraps lists of float pixels as bitmaps and turns drawn targets back into such lists, so a test
 * can compare exact values with no rounding to 8 bits. A test typically makes a device, fills a
 * source with FloatBitmap or SolidBitmap, draws into a FloatTarget, closes the session and calls
 * ReadFloats. The helpers share no state, and both directions rely on Pixel having the memory
 * layout of the float format.
 */
#pragma once
// Devices, float bitmaps and targets, and read-back for the Win2D class tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../render/RenderTestUtil.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/DeviceProfile.h"

namespace canvas_test {

using namespace ::Microsoft::Graphics::Canvas;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
using gfx::render::Pixel;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Vector2;
using gfx::render::test::expectNear;

inline CanvasDevice Device() { return graphics::CreateDevice(graphics::DefaultDeviceProfile()); }

// A bitmap of premultiplied float pixels, row after row.
inline CanvasBitmap FloatBitmap(const CanvasDevice& device, int w, int h, const std::vector<Pixel>& pixels, float dpi = 96) {
    // The pixels are copied as raw memory, so Pixel must be four packed floats in the order r, g,
    // b, a; the list must hold w * h of them.
    std::vector<std::uint8_t> bytes(pixels.size() * sizeof(Pixel));
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return CanvasBitmap::CreateFromBytes(device, bytes, w, h, DirectXPixelFormat::R32G32B32A32Float, dpi,
                                         CanvasAlphaMode::Premultiplied);
}

inline CanvasBitmap SolidBitmap(const CanvasDevice& device, int w, int h, Pixel p, float dpi = 96) {
    return FloatBitmap(device, w, h, std::vector<Pixel>(std::size_t(w) * h, p), dpi);
}

inline CanvasRenderTarget FloatTarget(const CanvasDevice& device, int w, int h) {
    return CanvasRenderTarget(device, float(w), float(h), 96.0f, DirectXPixelFormat::R32G32B32A32Float,
                              CanvasAlphaMode::Premultiplied);
}

// Undoes FloatBitmap. The bitmap must be in the 32-bit float format, as the bytes are taken as
// Pixels without a check.
inline std::vector<Pixel> ReadFloats(const ICanvasBitmap& bitmap) {
    const auto bytes = bitmap.GetPixelBytes();
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

}  // namespace canvas_test
