/*
 * Checks the helpers that read facts about an image from WIC objects: container format,
 * dimensions, orientation, colour contexts, palettes, HDR state and pixel format. Tests that need
 * a real image open a decoder over bytes held in memory, either a fixture or a GIF assembled by
 * GifBuilder, and pass the raw interface pointer to the helper under test. Null input is covered
 * for several helpers, which are expected to answer with an empty or default value.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AwaitResult.h"
#include "GifBuilder.h"
#include "WicSupport.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"

using namespace OrvinellComponent::ImageInfoReadWriteCore;
using namespace wic_support;

namespace {

rt::com_ptr<IWICColorContext> IccContext(IWICImagingFactory* factory, const char* fixture) {
    // The decoder and frame are temporaries that live until the end of this statement; the
    // returned contexts hold their own references and can be used after it.
    auto contexts = GetFrameColorContexts(factory, FrameOf(DecoderOver(factory, FixtureBytes(fixture)).get()).get());
    // A function that returns a value cannot use ASSERT, so a missing profile is recorded here and
    // null is returned for the calling test to stop on.
    EXPECT_FALSE(contexts.empty()) << fixture;
    return contexts.empty() ? nullptr : contexts.back();
}

// Multiplying by 0x010101 repeats the index in red, green and blue, so entry 3 is 0x030303 and
// entry 255 is 0xFFFFFF. Above 256 entries the value would spill into the top byte.
std::vector<std::uint32_t> Gray(std::size_t n) {
    std::vector<std::uint32_t> colors(n);
    for (std::size_t i = 0; i < n; ++i) colors[i] = static_cast<std::uint32_t>(i * 0x010101);
    return colors;
}

}  // namespace

TEST(ImageContainerFormat, KnownGuidsAndOthers) {
    // The cast pins the number itself, so renumbering the enum fails here even if the names still
    // match.
    EXPECT_EQ(static_cast<int>(GetImageContainerFormat(GUID_ContainerFormatDds)), 8);
    EXPECT_EQ(GetImageContainerFormat(GUID_ContainerFormatGif), ImageContainerFormat::Gif);
    EXPECT_EQ(GetImageContainerFormat(GUID_ContainerFormatRaw), ImageContainerFormat::Raw);
    // A valid GUID that names a pixel format, not a container, has to fall through to Unknown.
    EXPECT_EQ(GetImageContainerFormat(GUID_WICPixelFormat32bppPBGRA), ImageContainerFormat::Unknown);
    auto factory = Factory();
    auto dds = DecoderOver(factory.get(), FixtureBytes("set2/dds_bc1.dds"));
    ASSERT_TRUE(dds);
    EXPECT_EQ(GetImageContainerFormat(GetDecoderContainerFormat(dds.get())), ImageContainerFormat::Dds);
}

// The public values are numbered as the platform's catalogue numbers its containers.
TEST(ImageContainerFormat, EveryPlatformContainerHasItsPublicValue) {
    const std::pair<GUID, ImageContainerFormat> cases[] = {
        {GUID_ContainerFormatJpeg, ImageContainerFormat::Jpeg}, {GUID_ContainerFormatPng, ImageContainerFormat::Png},
        {GUID_ContainerFormatGif, ImageContainerFormat::Gif},   {GUID_ContainerFormatTiff, ImageContainerFormat::Tiff},
        {GUID_ContainerFormatBmp, ImageContainerFormat::Bmp},   {GUID_ContainerFormatIco, ImageContainerFormat::Ico},
        {GUID_ContainerFormatWmp, ImageContainerFormat::Wmp},   {GUID_ContainerFormatDds, ImageContainerFormat::Dds},
        {GUID_ContainerFormatHeif, ImageContainerFormat::Heif}, {GUID_ContainerFormatWebp, ImageContainerFormat::Webp},
        {GUID_ContainerFormatAdng, ImageContainerFormat::Adng}, {GUID_ContainerFormatRaw, ImageContainerFormat::Raw},
    };
    // The number is printed on failure because the loop gives every pair the same source line.
    for (const auto& [guid, format] : cases)
        EXPECT_EQ(GetImageContainerFormat(guid), format) << static_cast<int>(format);
}

TEST(ContainerDimensions, GifScreenElseFirstFrame) {
    auto factory = Factory();
    // The screen is 40 by 30 and its only frame is smaller, so a size taken from the frame by
    // mistake would not match.
    auto gif = DecoderOver(factory.get(), GifBuilder(40, 30, Gray(4)).Add(GifBuilder::Solid(5, 5, 10, 8, 1)).Build());
    EXPECT_EQ(GetContainerDimensions(gif.get(), GUID_ContainerFormatGif), (Dimensions{40, 30}));
    EXPECT_EQ(GetContainerOrFirstFrameDimensions(gif.get(), GUID_ContainerFormatGif), (Dimensions{40, 30}));

    auto png = DecoderOver(factory.get(), FixtureBytes("png_rgb8.png"));
    UINT width = 0, height = 0;
    FrameOf(png.get())->GetSize(&width, &height);
    // Only the first-frame variant finds a size for a PNG; the container query alone yields zero
    // dimensions.
    EXPECT_EQ(GetContainerDimensions(png.get(), GUID_ContainerFormatPng), (Dimensions{}));
    EXPECT_EQ(GetContainerOrFirstFrameDimensions(png.get(), GUID_ContainerFormatPng), (Dimensions{width, height}));
    // Both formats are tried with a null decoder because GIF takes the screen size path and PNG
    // falls back to the frame.
    EXPECT_EQ(GetContainerOrFirstFrameDimensions(nullptr, GUID_ContainerFormatPng), (Dimensions{}));
    EXPECT_EQ(GetContainerOrFirstFrameDimensions(nullptr, GUID_ContainerFormatGif), (Dimensions{}));
}

TEST(FrameOrientation, ReadsExifOrientationAndRefusesOutOfRange) {
    auto factory = Factory();
    auto exif = FixtureBytes("jpeg_rgb_exif.jpg");
    EXPECT_EQ(ReadFrameOrientationMetadata(FrameOf(DecoderOver(factory.get(), exif).get()).get()), 6);

    // The IFD0 entry: tag 0x0112, SHORT, count 1, value 6 (big-endian).
    const std::uint8_t entry[] = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06};
    auto at = std::search(exif.begin(), exif.end(), std::begin(entry), std::end(entry));
    // Without this stop, a fixture lacking the entry would make the write below land past the end
    // of the buffer.
    ASSERT_NE(at, exif.end());
    // Index 9 is the low byte of the big-endian value, so the orientation turns from 6 into 9,
    // just above the Exif range of 1 to 8. The file keeps its length and structure.
    at[9] = 9;
    EXPECT_EQ(ReadFrameOrientationMetadata(FrameOf(DecoderOver(factory.get(), exif).get()).get()), 0);

    // Images with no orientation to read give 0, the same answer as a refused value, so callers
    // cannot tell the two apart.
    EXPECT_EQ(
        ReadFrameOrientationMetadata(FrameOf(DecoderOver(factory.get(), FixtureBytes("bmp_24bit.bmp")).get()).get()),
        0);
    EXPECT_EQ(
        ReadFrameOrientationMetadata(FrameOf(DecoderOver(factory.get(), FixtureBytes("jpeg_rgb.jpg")).get()).get()), 0);
}

TEST(ColorContexts, PrimaryIsTheLastIccProfileElseTheLastContext) {
    auto factory = Factory();
    auto icc1 = IccContext(factory.get(), "png_meta_icc.png");
    auto icc2 = IccContext(factory.get(), "jpeg_icc_chunks.jpg");
    auto exif1 = ExifContext(factory.get(), 1), exif2 = ExifContext(factory.get(), 2);
    // Stops before the comparisons, where two null contexts would compare equal and prove nothing.
    ASSERT_TRUE(icc1 && icc2);
    // The same pair is tried in both orders: an ICC profile wins over an Exif context wherever it
    // stands. Position decides only between contexts of the same kind, where the later one is
    // taken.
    EXPECT_EQ(GetPrimaryColorContext({exif1, icc1}), icc1);
    EXPECT_EQ(GetPrimaryColorContext({icc1, exif1}), icc1);
    EXPECT_EQ(GetPrimaryColorContext({icc1, icc2}), icc2);
    EXPECT_EQ(GetPrimaryColorContext({exif1, exif2}), exif2);
    EXPECT_EQ(GetPrimaryColorContext({}), nullptr);

    auto png = DecoderOver(factory.get(), FixtureBytes("png_meta_icc.png"));
    auto primary = GetFramePrimaryColorContext(factory.get(), FrameOf(png.get()).get());
    ASSERT_TRUE(primary);
    // An ICC header alone takes 128 bytes, so a larger result shows that profile data beyond the
    // header was read.
    EXPECT_GT(GetColorContextBytes(primary.get()).size(), 128u);
    // An ICC context carries no Exif colour space value, hence Unknown.
    EXPECT_EQ(GetCustomExifColorSpace(primary.get()), CustomExifColorSpace::Unknown);
    EXPECT_TRUE(GetFrameColorContexts(factory.get(),
                                      FrameOf(DecoderOver(factory.get(), FixtureBytes("png_rgb8.png")).get()).get())
                    .empty());
}

TEST(ColorContexts, ExifColorSpaceKinds) {
    auto factory = Factory();
    EXPECT_EQ(GetCustomExifColorSpace(ExifContext(factory.get(), 1).get()), CustomExifColorSpace::Srgb);
    EXPECT_EQ(GetCustomExifColorSpace(ExifContext(factory.get(), 2).get()), CustomExifColorSpace::AdobeRgb);
    EXPECT_EQ(GetCustomExifColorSpace(nullptr), CustomExifColorSpace::Unknown);
    // An Exif context has no profile bytes, and asking for them is an error, not an empty result.
    EXPECT_EQ(CodeOf([&] { GetColorContextBytes(ExifContext(factory.get(), 1).get()); }), E_INVALIDARG);
}

TEST(Palettes, GifGlobalAndLocalTables) {
    auto factory = Factory();
    auto frame = GifBuilder::Solid(0, 0, 4, 4, 1);
    frame.localPalette = {0xFF0000, 0x00FF00};

    // The file holds both tables. The local one has two colours, so 256 entries can only have come
    // from the global table.
    auto withGlobal = DecoderOver(factory.get(), GifBuilder(4, 4, Gray(256)).Add(frame).Build());
    auto palette = GetContainerColorPalette(factory.get(), withGlobal.get());
    ASSERT_TRUE(palette);
    auto colors = GetPaletteColors(palette.get());
    ASSERT_EQ(colors.size(), 256u);
    // Gray gives 0xFFFFFF for entry 255, and the palette adds full alpha on top.
    EXPECT_EQ(colors[255], 0xFFFFFFFFu);

    // Local tables make no container palette.
    auto withoutGlobal = DecoderOver(factory.get(), GifBuilder(4, 4).Add(frame).Build());
    EXPECT_FALSE(GetContainerColorPalette(factory.get(), withoutGlobal.get()));
    auto local = GetFrameColorPalette(factory.get(), GUID_ContainerFormatGif, FrameOf(withoutGlobal.get()).get());
    ASSERT_TRUE(local);
    // The second local colour, 0x00FF00, comes back as opaque 0xFF00FF00.
    EXPECT_EQ(GetPaletteColors(local.get())[1], 0xFF00FF00u);
    // A frame without a table of its own reports no palette; the helper does not substitute the
    // global one.
    auto noLocal = GifBuilder::Solid(0, 0, 4, 4, 1);
    auto globalOnly = DecoderOver(factory.get(), GifBuilder(4, 4, Gray(4)).Add(noLocal).Build());
    EXPECT_FALSE(GetFrameColorPalette(factory.get(), GUID_ContainerFormatGif, FrameOf(globalOnly.get()).get()));

    EXPECT_FALSE(
        GetContainerColorPalette(factory.get(), DecoderOver(factory.get(), FixtureBytes("png_rgb8.png")).get()));
    EXPECT_TRUE(GetPaletteColors(nullptr).empty());
}

// Each flag counts only for its own number type: half float needs floatFlag and fixed point needs
// fixedFlag. HDR10 is accepted with both flags off, and plain 8-bit BGRA is refused with both on.
TEST(IsFrameHdr, ByNumericRepresentationAndHdr10) {
    auto factory = Factory();
    struct Case {
        WICPixelFormatGUID format;
        bool fixedFlag, floatFlag, expected;
    } cases[] = {
        {GUID_WICPixelFormat64bppRGBAHalf, false, true, true},
        {GUID_WICPixelFormat64bppRGBAHalf, true, false, false},
        {GUID_WICPixelFormat64bppRGBAFixedPoint, true, false, true},
        {GUID_WICPixelFormat64bppRGBAFixedPoint, false, true, false},
        {GUID_WICPixelFormat32bppR10G10B10A2HDR10, false, false, true},
        {GUID_WICPixelFormat32bppBGRA, true, true, false},
    };
    for (const auto& c : cases) {
        rt::com_ptr<IWICBitmap> bitmap;
        // The bitmap takes the place of a decoded frame, so each pixel format can be tested
        // without an image file.
        ASSERT_EQ(factory->CreateBitmap(2, 2, c.format, WICBitmapCacheOnLoad, bitmap.put()), S_OK);
        EXPECT_EQ(IsFrameHdr(factory.get(), bitmap.get(), c.fixedFlag, c.floatFlag), c.expected);
    }
    EXPECT_FALSE(IsFrameHdr(factory.get(), nullptr, true, true));
}

TEST(PixelFormats, CmykTestAndComponentInfo) {
    for (const auto& format : {GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat64bppCMYK,
                               GUID_WICPixelFormat40bppCMYKAlpha, GUID_WICPixelFormat80bppCMYKAlpha})
        EXPECT_TRUE(IsCmykPixelFormat(format));
    EXPECT_FALSE(IsCmykPixelFormat(GUID_WICPixelFormat32bppBGRA));
    auto factory = Factory();
    UINT bits = 0;
    ASSERT_EQ(GetPixelFormatInfo(factory.get(), GUID_WICPixelFormat48bppRGB)->GetBitsPerPixel(&bits), S_OK);
    EXPECT_EQ(bits, 48u);
    const rt::guid unknown{"01234567-89AB-CDEF-0123-456789ABCDEF"};
    // Any failing HRESULT is negative, so the test asks for failure without fixing the exact code.
    EXPECT_LT(CodeOf([&] { GetPixelFormatInfo(factory.get(), unknown); }), 0);
}
