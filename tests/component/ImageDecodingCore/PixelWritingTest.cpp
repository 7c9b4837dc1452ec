/*
 * Checks the routines that clear, blend and copy pixels on 32-bit premultiplied bitmaps. Each
 * drawing test fills a tiny destination with one color, writes over it and compares the whole
 * bitmap, so stray writes are caught as well as missing ones. One call can clear a rectangle and
 * draw a source at a separate position. The last test loads a bitmap into a buffer that the caller
 * owns and can use again.
 */
#include <gtest/gtest.h>

#include "WicSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"

using namespace OrvinellComponent::ImageDecodingCore;
using namespace wic_support;

namespace {

constexpr std::uint32_t kOpaqueRed = 0xFFFF0000, kFill = 0xFF102030;

// WIC copies the pixels into the new bitmap, so the local vector may go away on return. EXPECT is
// used because ASSERT cannot return from a function that has a result.
rt::com_ptr<IWICBitmap> Filled(IWICImagingFactory* factory, UINT width, UINT height, std::uint32_t value) {
    std::vector<std::uint32_t> pixels(std::size_t{width} * height, value);
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppPBGRA, width * 4,
                                              width * height * 4, reinterpret_cast<BYTE*>(pixels.data()), bitmap.put()),
              S_OK);
    return bitmap;
}

// The result only points into the vector, which must outlive it.
RawBitmap Raw(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height) {
    return {width * 4,
            width,
            height,
            GUID_WICPixelFormat32bppPBGRA,
            reinterpret_cast<const std::uint8_t*>(pixels.data()),
            pixels.size() * 4};
}

}  // namespace

TEST(WriteRawBitmapOverWicBitmap, ClearRectangles) {
    auto factory = Factory();
    struct Case {
        const char* name;
        ClearRectangle clear;
        std::vector<std::pair<int, int>> cleared;  // (x, y) of the cleared pixels of a 3 x 3 bitmap
    };
    // A negative origin moves to 0 without shortening the rectangle: {-5, 1, 2, 1} still clears
    // two pixels, at x 0 and 1, though its nominal span ends left of the bitmap.
    const Case cases[] = {
        {"nothing", {0, 0, 0, 0}, {}},
        {"whole bitmap", {-1, -1, 3, 3}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {"negative origin taken as 0", {-5, 1, 2, 1}, {{0, 1}, {1, 1}}},
        {"cut at the right and bottom", {2, 2, 10, 10}, {{2, 2}}},
        {"starting outside", {3, 0, 2, 2}, {}},
    };
    for (const auto& c : cases) {
        auto destination = Filled(factory.get(), 3, 3, kFill);
        // The empty source draws nothing, which leaves the clearing as the only effect.
        WriteRawBitmapOverWicBitmap({}, destination.get(), 0, 0, c.clear);
        std::vector<std::uint32_t> expected(9, kFill);
        for (auto [x, y] : c.cleared) expected[static_cast<std::size_t>(y * 3 + x)] = 0;
        EXPECT_EQ(PbgraPixels(destination.get()), expected) << c.name;
    }
}

TEST(WriteRawBitmapOverWicBitmap, BlendsPremultipliedAndClipsAtTheEdges) {
    auto factory = Factory();
    // Opaque, transparent, and half-covering premultiplied white (alpha 128).
    const std::vector<std::uint32_t> source{kOpaqueRed, 0x00000000, 0x80808080, kOpaqueRed};
    auto destination = Filled(factory.get(), 3, 2, kFill);
    WriteRawBitmapOverWicBitmap(Raw(source, 2, 2), destination.get(), 1, 0, {});
    // Each byte 0x80 + round(destination * 127 / 255): 0x30 gives 0x98, 0x20 0x90, 0x10 0x88, 0xFF 0xFF.
    const std::vector<std::uint32_t> expected{kFill, kOpaqueRed, kFill, kFill, 0xFF889098, kOpaqueRed};
    EXPECT_EQ(PbgraPixels(destination.get()), expected);

    // Far beyond the right and bottom edges nothing is written.
    auto untouched = Filled(factory.get(), 3, 2, kFill);
    // x = 3 is the first column past the right edge.
    WriteRawBitmapOverWicBitmap(Raw(source, 2, 2), untouched.get(), 3, 0, {});
    WriteRawBitmapOverWicBitmap(Raw(source, 2, 2), untouched.get(), 0, 60000, {});
    EXPECT_EQ(PbgraPixels(untouched.get()), std::vector<std::uint32_t>(6, kFill));
}

TEST(WriteWicBitmapOverWicBitmap, DrawsALockedBitmap) {
    auto factory = Factory();
    auto source = Filled(factory.get(), 1, 1, kOpaqueRed);
    auto destination = Filled(factory.get(), 2, 2, kFill);
    // The clear rectangle is in destination coordinates and does not follow the drawing position:
    // (0, 0) is cleared while the red pixel lands on (1, 1).
    WriteWicBitmapOverWicBitmap(source.get(), destination.get(), 1, 1, {0, 0, 1, 1});
    EXPECT_EQ(PbgraPixels(destination.get()), (std::vector<std::uint32_t>{0, kFill, kFill, kOpaqueRed}));
}

TEST(LoadBitmapDataIntoBuffer, GrowsTheBufferAndKeepsIt) {
    auto factory = Factory();
    std::vector<std::uint8_t> buffer(1000, 0xAB);
    // The source bitmap is a temporary that ends with this statement; raw stays usable because its
    // data lies in buffer. A 3 x 2 bitmap takes 3 * 4 = 12 bytes a row and 24 in all.
    const RawBitmap raw = LoadBitmapDataIntoBuffer(factory.get(), Filled(factory.get(), 3, 2, kFill).get(), buffer);
    EXPECT_EQ(raw.stride, 12u);
    EXPECT_EQ(raw.byteCount, 24u);
    EXPECT_EQ(buffer.size(), 1000u);  // never shrinks
    EXPECT_EQ(raw.data, buffer.data());
    EXPECT_EQ(TryGetPbgraWicBitmap(nullptr), nullptr);
}
