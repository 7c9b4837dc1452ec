/*
 * Checks how pixels are narrowed and widened again: row storage per format, half float rounding,
 * quantizing to a buffer precision, and bitmap copies in and out. The cases use values outside 0
 * to 1 and exact halfway points, where clamping and rounding show. Pixels in float form are
 * premultiplied, so the bitmap tests also follow straight alpha through that conversion.
 */
#include "RenderTestUtil.h"

#include <limits>

#include "platform/graphics/render/Half.h"
#include "platform/graphics/render/Precision.h"

namespace gfx::render::test {
namespace {

TEST(PixelFormat, StoreThenLoadKeepsWhatEachFormatCanHold) {
    const Pixel in{0.2f, 1.5f, -0.25f, 0.6f};
    // Green 1.5 and blue -0.25 survive in the float formats and clamp to 1 and 0 in the normalized
    // ones. Two bits of alpha leave the levels 0 to 3, so 0.6 * 3 = 1.8 rounds to 2 and reads back
    // as 2/3. In 8 bits, 0.2 and 0.6 fall on the levels 51 and 153.
    struct Case {
        DxgiFormat format;
        std::size_t bpp;
        Pixel expected;
        float tol;
    } cases[] = {
        {DxgiFormat::R32G32B32A32Float, 16, in, 0},
        {DxgiFormat::R16G16B16A16Float, 8, {0.2f, 1.5f, -0.25f, 0.6f}, 1e-3f},
        {DxgiFormat::R16G16B16A16UNorm, 8, {0.2f, 1.0f, 0.0f, 0.6f}, 1.0f / 65535},
        {DxgiFormat::R10G10B10A2UNorm, 4, {0.2f, 1.0f, 0.0f, 2.0f / 3.0f}, 1.0f / 1023},
        {DxgiFormat::R8G8B8A8UNorm, 4, {51 / 255.0f, 1.0f, 0.0f, 153 / 255.0f}, 1e-6f},
        {DxgiFormat::B8G8R8A8UNorm, 4, {51 / 255.0f, 1.0f, 0.0f, 153 / 255.0f}, 1e-6f},
    };
    for (const Case& c : cases) {
        // Must stop the test on a mismatch, because the buffer below is sized from c.bpp and
        // storeRow writes a whole pixel into it.
        ASSERT_EQ(bytesPerPixel(c.format), c.bpp);
        std::vector<std::uint8_t> bytes(c.bpp);
        storeRow(c.format, &in, bytes.data(), 1);
        Pixel out;
        loadRow(c.format, bytes.data(), &out, 1);
        expectNear(out, c.expected, c.tol, "format");
    }
    EXPECT_FALSE(isSupported(DxgiFormat(29)));
}

TEST(PixelFormat, Bgra8StoresBlueFirst) {
    Pixel p{1, 0, 0, 1};
    std::uint8_t b[4];
    storeRow(DxgiFormat::B8G8R8A8UNorm, &p, b, 1);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 255);
    storeRow(DxgiFormat::R8G8B8A8UNorm, &p, b, 1);
    EXPECT_EQ(b[0], 255);
}

// Halves just above 1 are 1/1024 apart, so 1 + 1/2048 is a tie. 65520 is the tie between 65504,
// the largest finite half, and 65536, which has no finite half, so it becomes infinity. 1e-9 is
// under half the smallest subnormal and drops to zero.
TEST(Half, RoundsToNearestEvenAndSaturatesToInfinity) {
    struct Case {
        float in, out;
    } cases[] = {
        {1.0f, 1.0f},
        {1.0f + 1.0f / 2048, 1.0f},                  // halfway, rounds to even
        {1.0f + 3.0f / 2048, 1.0f + 2.0f / 1024},    // halfway, rounds up to even
        {65504.0f, 65504.0f},
        {65520.0f, std::numeric_limits<float>::infinity()},
        {5.9604645e-8f, 5.9604645e-8f},              // smallest subnormal
        {-2.5f, -2.5f},
        {1e-9f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(roundToHalf(c.in), c.out) << c.in;
    // Kept out of the table because NaN never compares equal, even to itself.
    EXPECT_TRUE(std::isnan(roundToHalf(std::nanf(""))));
}

TEST(Precision, EachBufferKindClampsOrKeepsOutOfRangeValues) {
    struct Case {
        BufferPrecision p;
        Pixel expected;
    } cases[] = {
        {BufferPrecision::Precision32Float, {1.7f, -0.3f, 0.123456f, 0.5f}},
        {BufferPrecision::Precision16Float, {roundToHalf(1.7f), roundToHalf(-0.3f), roundToHalf(0.123456f), 0.5f}},
        {BufferPrecision::Precision16UIntNormalized, {1.0f, 0.0f, 8091 / 65535.0f, 32768 / 65535.0f}},
        {BufferPrecision::Precision8UIntNormalized, {1.0f, 0.0f, 31 / 255.0f, 128 / 255.0f}},
    };
    for (const Case& c : cases) {
        // Rebuilt on each pass since quantizeRow works in place. For 16 bits, 0.123456 * 65535 =
        // 8090.7 rounds to 8091 and 0.5 gives 32767.5, stored as 32768; for 8 bits the results are
        // 31 and 128.
        Pixel p{1.7f, -0.3f, 0.123456f, 0.5f};
        quantizeRow(c.p, &p, 1);
        expectNear(p, c.expected, 1e-7f, "precision");
    }
    EXPECT_EQ(widest(BufferPrecision::Precision16Float, BufferPrecision::Precision8UIntNormalized),
              BufferPrecision::Precision16Float);
    // Ten bits have 1024 levels, more than an 8-bit buffer can tell apart, hence the 16-bit one.
    EXPECT_EQ(precisionOfFormat(DxgiFormat::R10G10B10A2UNorm), BufferPrecision::Precision16UIntNormalized);
}

TEST(Bitmap, CopyFromMemoryValidatesAndCloseFailsLaterUse) {
    auto b = Bitmap::create(4, 2, DxgiFormat::B8G8R8A8UNorm);
    // One byte short of a row of 4 pixels at 4 bytes each. The second rectangle below needs 20
    // bytes and also ends at column 5 of a bitmap 4 wide.
    std::vector<std::uint8_t> row(4 * 4 - 1);
    EXPECT_EQ(CodeOf([&] { b->copyFromMemory({0, 0, 4, 1}, row, 16); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { b->copyFromMemory({0, 0, 5, 1}, row, 20); }), E_INVALIDARG);
    std::vector<std::uint8_t> ok(16, 200);
    // Rectangles hold left, top, right and bottom with the last two exclusive, so this fills the
    // second row only.
    b->copyFromMemory({0, 1, 4, 2}, ok, 16);
    EXPECT_EQ(b->copyToMemory({0, 1, 1, 2})[0], 200);
    b->close();
    EXPECT_EQ(CodeOf([&] { readColors(*b, {0, 0, 1, 1}); }), RO_E_CLOSED);
    // The size and rectangle are valid for this bitmap, so the error comes from its closed state.
    EXPECT_EQ(CodeOf([&] { b->copyFromMemory({0, 0, 4, 1}, ok, 16); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([] { Bitmap::create(1, 1, DxgiFormat(28 + 1)); }), E_INVALIDARG);
}

TEST(Bitmap, ReadPixelsConvertsFormatsAndStraightAlphaIsPremultiplied) {
    auto straight = Bitmap::create(1, 1, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Straight);
    std::vector<std::uint8_t> px{255, 0, 0, 51};
    straight->copyFromMemory({0, 0, 1, 1}, px, 4);
    expectNear(pixelAt(*straight, 0, 0), {0.2f, 0, 0, 0.2f}, 1e-6f);
    // Premultiplied red is 1 * 51 / 255 = 0.2, which is stored as 51 in the third byte, after blue
    // and green.
    auto bytes = readPixels(*straight, {0, 0, 1, 1}, DxgiFormat::B8G8R8A8UNorm);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 51, 51}));
    // Outside the bitmap everything is transparent.
    expectNear(pixelAt(*straight, 5, -3), {}, 0);
}

}  // namespace
}  // namespace gfx::render::test
