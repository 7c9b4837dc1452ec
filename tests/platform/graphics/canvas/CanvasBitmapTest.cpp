// CanvasBitmap as Win2D's consumers see it: made from bytes, read back, closed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../render/RenderTestUtil.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/graphics/render/Renderer.h"

namespace {

using namespace ::Microsoft::Graphics::Canvas;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

CanvasDevice Device() { return graphics::CreateDevice(graphics::DefaultDeviceProfile()); }

std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

TEST(CanvasBitmap, KeepsItsBytesFormatAlphaAndDpi) {
    auto device = Device();
    auto bytes = Bytes(3 * 2 * 8);
    auto bitmap = CanvasBitmap::CreateFromBytes(device, bytes, 3, 2, DirectXPixelFormat::R16G16B16A16UIntNormalized, 192.0f,
                                                CanvasAlphaMode::Straight);
    EXPECT_EQ(bitmap.PixelWidth(), 3u);
    EXPECT_EQ(bitmap.PixelHeight(), 2u);
    EXPECT_EQ(bitmap.Size().Width, 1.5f);  // DIPs: pixels at 96 over the DPI
    EXPECT_EQ(bitmap.Size().Height, 1.0f);
    EXPECT_EQ(bitmap.Dpi(), 192.0f);
    EXPECT_EQ(bitmap.Format(), DirectXPixelFormat::R16G16B16A16UIntNormalized);
    EXPECT_EQ(bitmap.AlphaMode(), CanvasAlphaMode::Straight);
    auto bounds = bitmap.GetBounds(device);
    EXPECT_EQ(bounds.X, 0.0f);
    EXPECT_EQ(bounds.Width, 1.5f);
    EXPECT_EQ(bounds.Height, 1.0f);
    auto back = bitmap.GetPixelBytes();
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), bytes);

    auto other = Bytes(3 * 2 * 8 + 5);  // longer arrays are fine; the rest is ignored
    std::reverse(other.begin(), other.end());
    bitmap.SetPixelBytes(other);
    back = bitmap.GetPixelBytes();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), other.begin()));
}

TEST(CanvasBitmap, RejectsBadArguments) {
    auto device = Device();
    struct Case {
        const char* what;
        bool nullDevice;
        std::int32_t width, height;
        std::int32_t format;
        float dpi;
        std::size_t bytes;
    } cases[] = {
        {"null creator", true, 2, 2, 87, 96, 16},
        {"unknown format", false, 2, 2, 0, 96, 16},
        {"format the device lacks", false, 2, 2, 28, 96, 16},
        {"zero width", false, 0, 2, 87, 96, 16},
        {"negative height", false, 2, -1, 87, 96, 16},
        {"past the device's maximum", false, 16385, 1, 87, 96, 16385 * 4},
        {"zero dpi", false, 2, 2, 87, 0, 16},
        {"NaN dpi", false, 2, 2, 87, std::nanf(""), 16},
        {"one byte short", false, 2, 2, 87, 96, 15},
    };
    for (const Case& c : cases) {
        auto bytes = Bytes(c.bytes);
        ICanvasResourceCreator creator = c.nullDevice ? ICanvasResourceCreator{nullptr} : ICanvasResourceCreator(device);
        EXPECT_EQ(CodeOf([&] {
                      CanvasBitmap::CreateFromBytes(creator, bytes, c.width, c.height, DirectXPixelFormat(c.format), c.dpi,
                                                    CanvasAlphaMode::Premultiplied);
                  }),
                  E_INVALIDARG)
            << c.what;
    }
    auto bitmap = CanvasBitmap::CreateFromBytes(device, Bytes(16), 2, 2, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    EXPECT_EQ(CodeOf([&] { bitmap.SetPixelBytes(Bytes(15)); }), E_INVALIDARG);
}

TEST(CanvasBitmap, ClosedBitmapFailsEverywhereAsWin2DDoes) {
    auto device = Device();
    auto bitmap = CanvasBitmap::CreateFromBytes(device, Bytes(16), 2, 2, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    auto pixels = implementation::CanvasBitmap::From(bitmap).Pixels();  // as a graph holds it
    bitmap.Close();
    bitmap.Close();
    EXPECT_EQ(CodeOf([&] { bitmap.Size(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.PixelWidth(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.Dpi(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.Format(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.AlphaMode(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.GetPixelBytes(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.SetPixelBytes(Bytes(16)); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.GetBounds(device); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { gfx::render::readColors(*pixels, {0, 0, 2, 2}); }), RO_E_CLOSED);
}

}  // namespace
