// The extra image facts as an application reaches them, over files made by ImageMagick and
// exiftool (tools/fixtures/make_metadata_blocks_fixtures.sh): the colour profile exiftool embedded,
// the EXIF thumbnail, a GIF's global and local palettes, a palette PNG, DDS block formats.
#include "tests/support/ComponentLibrary.h"

#include <vector>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/ImageMetadata/CustomByteArrayWrapper.g.h"
#include "component/ImageMetadata/CustomColorPalette.g.h"
#include "component/ImageMetadata/CustomColorProfileInfo.g.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderExtra.g.h"
#include "platform/runtime/system_message.h"

namespace {

using namespace OrvinellComponent::ImageMetadataReaderWriters;
using OrvinellComponent::ImageMetadata::CustomColorPalette;
using OrvinellComponent::ImageMetadata::CustomColorProfileColorSpaceType;

class ImageMetadataReaderExtraEntryPoint : public ComponentLibrary {
protected:
    static ImageMetadataReaderExtra Over(const char* fixture) {
        return Create(wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)));
    }
    // Creating a reader does not open the stream, so even a null one is accepted here and the
    // failure appears with the first operation that needs it.
    static ImageMetadataReaderExtra Create(const Windows::Storage::Streams::IRandomAccessStream& stream) {
        return Factory(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderExtra")
            .as<IImageMetadataReaderExtraStatics>()
            .Create(stream);
    }
};

// 0xAARRGGBB per colour, or "null".
std::vector<std::uint32_t> ColorsOf(const CustomColorPalette& palette) {
    std::vector<std::uint32_t> words;
    // TakeBuffer empties the palette, so a palette passed here can't be read a second time. The
    // channels are widened before the shift because an alpha of 255 moved up by 24 bits would not
    // fit a signed int.
    for (const auto& c : palette.TakeBuffer())
        words.push_back(std::uint32_t(c.A) << 24 | std::uint32_t(c.R) << 16 | std::uint32_t(c.G) << 8 | c.B);
    return words;
}

bool SameSize(const Windows::Graphics::Imaging::BitmapSize& size, std::uint32_t width, std::uint32_t height) {
    return size.Width == width && size.Height == height;
}

}  // namespace

TEST_F(ImageMetadataReaderExtraEntryPoint, ProfilesAndThumbnailOfAJpeg) {
    const auto reader = Over("metaread_blocks.jpg");
    const auto profiles = AwaitResult(reader.GetFrameColorProfileInfosAsync(0));
    ASSERT_EQ(profiles.Size(), 1u);
    // exiftool's ProfileDescription, with the space the profile's text ends in (exiftool trims it).
    EXPECT_EQ(rt::to_string(profiles.GetAt(0).Description().view()), "Artifex Software A98 ICC Profile ");
    EXPECT_EQ(profiles.GetAt(0).ColorSpaceType(), CustomColorProfileColorSpaceType::Rgb);
    EXPECT_TRUE(profiles.GetAt(0).IsIccProfile());
    // The embedded profile belongs to the frame; the JPEG container has none, which is an empty
    // list and not an error.
    EXPECT_EQ(AwaitResult(reader.GetContainerColorProfileInfosAsync()).Size(), 0u);

    const auto bytes = AwaitResult(reader.GetFrameColorProfileAtIndexBytesAsync(0, 0));
    EXPECT_EQ(bytes.Length(), 564u);  // the size of the profile exiftool embedded
    const auto profile = bytes.TakeBuffer();
    // Must stay fatal: the signature check below reads bytes 36 to 39 and needs the buffer to be
    // that long.
    ASSERT_EQ(profile.size(), 564u);
    // The ICC format puts the signature "acsp" at offset 36 of the header, so finding it shows
    // that the bytes are the raw profile from its very start.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(profile.data()) + 36, 4), "acsp");
    // The buffer is handed over once. After that the wrapper reports length 0, and a second take
    // gives an empty array, not an error.
    EXPECT_EQ(bytes.Length(), 0u);
    EXPECT_EQ(bytes.TakeBuffer().size(), 0u);
    // A profile index past the end is E_INVALIDARG, unlike a missing frame, which is reported as
    // WINCODEC_ERR_FRAMEMISSING below.
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(reader.GetFrameColorProfileAtIndexBytesAsync(1, 0)); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(reader.GetContainerColorProfileAtIndexBytesAsync(0)); }), E_INVALIDARG);

    EXPECT_TRUE(SameSize(AwaitResult(reader.GetFrameThumbnailSizeAsync(0)), 8, 6));  // the EXIF thumbnail
    // A missing preview or container thumbnail is a size of 0x0, not a failure.
    EXPECT_TRUE(SameSize(AwaitResult(reader.GetPreviewSizeAsync()), 0, 0));
    EXPECT_TRUE(SameSize(AwaitResult(reader.GetContainerThumbnailSizeAsync()), 0, 0));
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(reader.GetFrameThumbnailSizeAsync(1)); }), WINCODEC_ERR_FRAMEMISSING);
    // An image without a palette gives a null object, so callers must test it before taking the
    // buffer.
    EXPECT_FALSE(AwaitResult(reader.GetContainerColorPaletteAsync()));
    EXPECT_FALSE(AwaitResult(reader.GetFrameColorPaletteAsync(0)));
    EXPECT_FALSE(AwaitResult(reader.IsFrameHdrAsync(0, true, true)));
    // The shared reading methods answer as the plain reader does.
    EXPECT_EQ(AwaitResult(reader.GetFrameMetadataBlockCountAsync(0)), 5u);
}

TEST_F(ImageMetadataReaderExtraEntryPoint, PalettesOfAGifAndAPng) {
    const auto gif = Over("metaread_local_palette.gif");
    // The global table has four opaque colours. Frame 1 brings a table of its own with two, and
    // that one is returned for it in place of the global one.
    EXPECT_EQ(ColorsOf(AwaitResult(gif.GetContainerColorPaletteAsync())),
              (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    EXPECT_FALSE(AwaitResult(gif.GetFrameColorPaletteAsync(0)));  // no local table
    EXPECT_EQ(ColorsOf(AwaitResult(gif.GetFrameColorPaletteAsync(1))),
              (std::vector<std::uint32_t>{0xFF000000, 0xFFFFFF00}));
    EXPECT_EQ(ColorsOf(AwaitResult(Over("metaread_palette.png").GetFrameColorPaletteAsync(0))),
              (std::vector<std::uint32_t>{0xFF800000, 0xFF00FF00}));  // the PLTE chunk's order
    // An earlier palette from this reader was already emptied by ColorsOf, yet this one holds four
    // colours again: a new request gives a full palette, and taking its buffer affects that object
    // alone.
    const auto palette = AwaitResult(gif.GetContainerColorPaletteAsync());
    EXPECT_EQ(palette.TakeBuffer().size(), 4u);
    EXPECT_EQ(palette.TakeBuffer().size(), 0u);
}

TEST_F(ImageMetadataReaderExtraEntryPoint, PixelFormatsOfDdsTexturesAndFrames) {
    // The 24 bits are the sum 5+6+5+8 of the block format's channels, as for the DDS parameters in
    // PixelFormatInfoTest.
    const auto bc3 = AwaitResult(Over("metaread_bc3.dds").GetFramePixelFormatInfoAsync(9));  // any frame index
    ASSERT_TRUE(bc3);
    EXPECT_EQ(bc3.BitsPerPixel(), 24u);
    EXPECT_TRUE(bc3.SupportsTransparency());
    // This DDS texture gets a null record and no error, so a caller has to check for null.
    EXPECT_FALSE(AwaitResult(Over("metaread_rgba.dds").GetFramePixelFormatInfoAsync(0)));
    const auto gray16 = Over("png_rgb16.png");
    const auto facts = AwaitResult(gray16.GetFramePixelFormatInfoAsync(0));
    // Three channels of 16 bits make 48. The depth alone does not make the frame HDR, as the next
    // check shows.
    EXPECT_EQ(facts.BitsPerPixel(), 48u);
    EXPECT_FALSE(AwaitResult(gray16.IsFrameHdrAsync(0, true, true)));  // 16-bit integers are no HDR
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(gray16.GetFramePixelFormatInfoAsync(1)); }), WINCODEC_ERR_FRAMEMISSING);
}

TEST_F(ImageMetadataReaderExtraEntryPoint, AFailedOpeningIsFinal) {
    const auto reader = Create(nullptr);
    // The order matters: the first operation to attempt the opening gets the specific code and
    // message, so it has to run before the ones in the loop.
    const Failure first = FailureOf([&] { (void)AwaitResult(reader.GetContainerColorPaletteAsync()); });
    EXPECT_EQ(first.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(first.message, u"The stream must be non-null.");
    // Three unrelated methods, the shared frame count among them, give the same answer once the
    // opening has failed; the opening is not tried again with its original error.
    for (const Failure& later : {FailureOf([&] { (void)AwaitResult(reader.GetPreviewSizeAsync()); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetFramePixelFormatInfoAsync(0)); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetFrameCountAsync()); })}) {
        EXPECT_EQ(later.code, E_NOTIMPL);
        EXPECT_EQ(later.message, rt::to_hstring(rt::system_message(E_NOTIMPL)));
    }
    // A reader can be had through Create alone, because without a stream it would have nothing to
    // read; default activation is refused.
    EXPECT_EQ(
        CodeOf([&] {
            (void)Factory(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderExtra").ActivateInstance();
        }),
        E_NOTIMPL);
}
