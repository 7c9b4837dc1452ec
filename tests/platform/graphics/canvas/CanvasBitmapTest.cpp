// CanvasBitmap as Win2D's consumers see it: made from bytes, read back, closed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../render/RenderTestUtil.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/storage/IBufferByteAccess.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace {

using namespace ::Microsoft::Graphics::Canvas;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

CanvasDevice Device() { return graphics::CreateDevice(graphics::DefaultDeviceProfile()); }

// Test bytes that step by 7 and wrap at 256: 3, 10, 17, 24 and so on. As 7 is odd, no value
// repeats within 256 bytes, so shifted or swapped pixels show up in a comparison.
std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

TEST(CanvasBitmap, KeepsItsBytesFormatAlphaAndDpi) {
    auto device = Device();
    // Four channels of 16 bits take 8 bytes a pixel, so 3 by 2 pixels fill 48 bytes.
    auto bytes = Bytes(3 * 2 * 8);
    auto bitmap = CanvasBitmap::CreateFromBytes(device, bytes, 3, 2, DirectXPixelFormat::R16G16B16A16UIntNormalized,
                                                192.0f, CanvasAlphaMode::Straight);
    EXPECT_EQ(bitmap.PixelWidth(), 3u);
    EXPECT_EQ(bitmap.PixelHeight(), 2u);
    EXPECT_EQ(bitmap.Size().Width, 1.5f);  // DIPs: pixels at 96 over the DPI
    EXPECT_EQ(bitmap.Size().Height, 1.0f);
    EXPECT_EQ(bitmap.Dpi(), 192.0f);
    EXPECT_EQ(bitmap.Format(), DirectXPixelFormat::R16G16B16A16UIntNormalized);
    EXPECT_EQ(bitmap.AlphaMode(), CanvasAlphaMode::Straight);
    // The bounds are in DIPs like Size, not in pixels: 3 pixels at 192 DPI are 1.5 wide.
    auto bounds = bitmap.GetBounds(device);
    EXPECT_EQ(bounds.X, 0.0f);
    EXPECT_EQ(bounds.Width, 1.5f);
    EXPECT_EQ(bounds.Height, 1.0f);
    auto back = bitmap.GetPixelBytes();
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), bytes);

    auto other = Bytes(3 * 2 * 8 + 5);  // longer arrays are fine; the rest is ignored
    // Reversed so the new contents differ from the first ones; otherwise a SetPixelBytes that did
    // nothing would pass.
    std::reverse(other.begin(), other.end());
    bitmap.SetPixelBytes(other);
    back = bitmap.GetPixelBytes();
    // The comparison runs over the 48 bytes read back, which leaves the five surplus bytes of the
    // input out of it.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), other.begin()));
}

// The buffer forms fill a caller's buffer in place and set its length; a buffer too small for the
// pixels is refused before anything is written.
TEST(CanvasBitmap, ReadsBytesIntoABuffer) {
    using ::Windows::Storage::Streams::Buffer;
    auto device = Device();
    const auto bytes = Bytes(4 * 3 * 4);
    auto bitmap = CanvasBitmap::CreateFromBytes(device, bytes, 4, 3, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    // Copies out what a buffer holds, through its raw byte pointer. It takes Length() bytes, not
    // the capacity, so comparing the result also checks the length that GetPixelBytes set. The
    // pointer belongs to the buffer, hence the copy.
    const auto contents = [](const Buffer& buffer) {
        rt::com_ptr<::Windows::Storage::Streams::IBufferByteAccess> access;
        EXPECT_EQ(buffer.abi()->QueryInterface(::Windows::Storage::Streams::IBufferByteAccess::iid, access.put_void()),
                  S_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(access->Buffer(&data), S_OK);
        return std::vector<std::uint8_t>(data, data + buffer.Length());
    };
    // The capacity of 100 exceeds the 48 bytes of the 4 by 3 bitmap, so the length must come out
    // as 48 for the contents to match.
    Buffer whole(100);
    bitmap.GetPixelBytes(whole);
    EXPECT_EQ(contents(whole), bytes);

    // Exactly large enough for two pixels of 4 bytes. The region starts at (1, 1), which is byte
    // (1 * 4 + 1) * 4 = 20, and ends before byte 28.
    Buffer part(8);
    bitmap.GetPixelBytes(part, 1, 1, 2, 1);
    const auto expected = std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 28);
    EXPECT_EQ(contents(part), expected);
    const auto region = bitmap.GetPixelBytes(1, 1, 2, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(region.begin(), region.end()), expected);

    // One byte less than the 48 needed. The length is set to 3 beforehand so that the check after
    // the refusal can tell an untouched buffer from one that was given a new length.
    Buffer small(47);
    small.Length(3);
    EXPECT_EQ(CodeOf([&] { bitmap.GetPixelBytes(small); }), E_INVALIDARG);
    EXPECT_EQ(small.Length(), 3u);
    EXPECT_EQ(CodeOf([&] { bitmap.GetPixelBytes(part, 3, 0, 2, 1); }), E_INVALIDARG);  // leaves the bitmap
    EXPECT_EQ(CodeOf([&] { bitmap.GetPixelBytes(nullptr); }), E_INVALIDARG);
}

// Rows vary a good call, 2 by 2 pixels at 96 DPI with 2 * 2 * 4 = 16 bytes, so that one argument
// is at fault. The format is kept as a number and cast at the call, which lets the table hold
// values such as 0. The row past the maximum brings its full 16385 * 4 bytes, so a short array
// cannot be the reason for its refusal.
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
        // The null has to be a typed interface so that both arms of the conditional have one type.
        ICanvasResourceCreator creator =
            c.nullDevice ? ICanvasResourceCreator{nullptr} : ICanvasResourceCreator(device);
        EXPECT_EQ(CodeOf([&] {
                      CanvasBitmap::CreateFromBytes(creator, bytes, c.width, c.height, DirectXPixelFormat(c.format),
                                                    c.dpi, CanvasAlphaMode::Premultiplied);
                  }),
                  E_INVALIDARG)
            << c.what;
    }
    auto bitmap = CanvasBitmap::CreateFromBytes(device, Bytes(16), 2, 2, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    // Setting pixels keeps the same size rule as creating them: 15 bytes are one short of 16.
    EXPECT_EQ(CodeOf([&] { bitmap.SetPixelBytes(Bytes(15)); }), E_INVALIDARG);
}

TEST(CanvasBitmap, ClosedBitmapFailsEverywhereAsWin2DDoes) {
    auto device = Device();
    auto bitmap = CanvasBitmap::CreateFromBytes(device, Bytes(16), 2, 2, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    // Taken while the bitmap is still open and used after the close, to show that closing reaches
    // the pixels others hold and not just the bitmap object.
    auto pixels = implementation::CanvasBitmap::From(bitmap).Pixels();  // as a graph holds it
    bitmap.Close();
    // The second close must pass quietly, as closing twice is allowed.
    bitmap.Close();
    EXPECT_EQ(CodeOf([&] { bitmap.Size(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.PixelWidth(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.Dpi(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.Format(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.AlphaMode(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.GetPixelBytes(); }), RO_E_CLOSED);
    // Sixteen bytes is the right size for 2 by 2, so the closed state is the one reason left to
    // fail.
    EXPECT_EQ(CodeOf([&] { bitmap.SetPixelBytes(Bytes(16)); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.GetBounds(device); }), RO_E_CLOSED);
    // The pointer still keeps the pixel object alive here; it is the read that must be refused.
    EXPECT_EQ(CodeOf([&] { gfx::render::readColors(*pixels, {0, 0, 2, 2}); }), RO_E_CLOSED);
}

}  // namespace
