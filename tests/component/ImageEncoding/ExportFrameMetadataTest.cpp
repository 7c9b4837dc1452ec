// An output frame's metadata (whole blocks or the named properties), GIF delays, orientation and
// resolution, read back from the written files by exiftool and ImageMagick.
#include <gtest/gtest.h>

#include "ExportFrameTestSupport.h"
#include "component/ImageEncoding/ExportFrameMetadata.h"

namespace {

using namespace export_frame;
using OrvinellComponent::ImageEncoding::CustomExportPreserveMetadata;
using OrvinellComponent::ImageEncoding::CustomWICTranscodeResult;

constexpr auto kStored = CustomWICTranscodeResult::Success;
constexpr auto kNotStored = CustomWICTranscodeResult::MetadataOrientationNotStored;

CustomWICTranscodeResult WriteMetadata(ExportFrame& e, std::int32_t preserve, std::uint32_t orientation) {
    const auto options = Options();
    options.PreserveMetadata(static_cast<CustomExportPreserveMetadata>(preserve));
    const auto frameOptions = FrameOptions();
    frameOptions.MetadataOrientation(orientation);
    return Impl::SetImageFrameMetadata(options, frameOptions, e.factory, e.input, e.frame, e.state, e.frameState);
}

// The fixture's EXIF: orientation 6, artist, copyright, camera, GPS position and time stamp.
constexpr const char* kExifFixture = "export_frame_exif_icc.jpg";
constexpr const char* kCopiedTags = "-n -Artist -Copyright -Model -GPSLatitude -GPSTimeStamp";
constexpr const char* kCopiedValues = "Frame Artist\nFrame Copyright\nFX-2\n48.5\n10:20:30\n";
constexpr const char* kNamedValues = "Frame Artist\nFrame Copyright\nFX-2\n48.5\n";

TEST(ExportFrameMetadata, SameContainerCopiesEveryBlockThenSetsTheOrientationAsked) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        std::uint32_t orientation;
        const char* written;
    } cases[] = {{6, "6\n"}, {3, "3\n"}, {1, "1\n"}, {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        ExportFrame e(kExifFixture, GUID_ContainerFormatJpeg);
        EXPECT_EQ(WriteMetadata(e, 1, c.orientation), kStored);
        EXPECT_TRUE(e.frameState->FrameMetadataBlocksCopied);
        e.Commit();
        EXPECT_EQ(e.Exif(kCopiedTags), kCopiedValues);
        EXPECT_EQ(e.Exif("-n -Orientation"), c.written);
    }
}

// Between containers, or when blocks are not asked for, the named properties are read and written
// under the output's own paths; PreserveMetadata 2 copies nothing. The GPS time stamp has no name,
// only a query path per root, so it crosses only between containers of the same layout. The
// orientation step runs in every case.
TEST(ExportFrameMetadata, NamedPropertiesCrossContainers) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        GUID output;
        std::int32_t preserve;
        const char* copied;
    } cases[] = {{GUID_ContainerFormatTiff, 0, kNamedValues},
                 {GUID_ContainerFormatTiff, 1, kNamedValues},
                 {GUID_ContainerFormatJpeg, 0, kCopiedValues},
                 {GUID_ContainerFormatTiff, 2, ""},
                 {GUID_ContainerFormatJpeg, 2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ExtensionOf(c.output) + " preserve " + std::to_string(c.preserve));
        ExportFrame e(kExifFixture, c.output);
        EXPECT_EQ(WriteMetadata(e, c.preserve, 8), kStored);
        EXPECT_FALSE(e.frameState->FrameMetadataBlocksCopied);
        e.Commit();
        EXPECT_EQ(e.Exif(kCopiedTags), c.copied);
        EXPECT_EQ(e.Exif("-n -Orientation"), "8\n");
    }
}

// 0 and 1 both read as upright: only a non-upright orientation that was asked for and could not be
// stored is reported.
TEST(ExportFrameMetadata, AFrameWithoutMetadataReportsOnlyALostTurn) {
    struct Case {
        std::uint32_t orientation;
        CustomWICTranscodeResult result;
    } cases[] = {{6, kNotStored}, {2, kNotStored}, {1, kStored}, {0, kStored}};
    for (const auto& c : cases) {
        ExportFrame e("png_rgb8.png", GUID_ContainerFormatBmp);
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_LT(e.frame->GetMetadataQueryWriter(writer.put()), 0) << "a BMP frame takes no metadata";
        EXPECT_EQ(WriteMetadata(e, 0, c.orientation), c.result) << c.orientation;
    }
}

// A GIF delay is the input's own (GIF, or a WebP frame's duration) for an animated output; frames
// of other containers get 0. A single frame is not animated and gets none.
TEST(ExportFrameMetadata, AnimatedGifOutputGetsEachFramesDelay) {
    if (!HaveTools()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* fixture;
        UINT index;
        bool animated;
        bool gifToGifWithAllFrames;
        std::int32_t preserve;
        const char* delay;  // hundredths of a second, as ImageMagick reads it
    } cases[] = {{"gif_anim.gif", 2, true, true, 0, "30"},      {"gif_anim.gif", 1, true, false, 0, "20"},
                 {"gif_anim.gif", 2, false, false, 0, "0"},     {"webp_anim_alpha.webp", 1, true, false, 0, "10"},
                 {"tiff_pages_be.tif", 1, true, false, 0, "0"}, {"png_rgb8.png", 0, true, false, 2, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " frame " + std::to_string(c.index));
        ExportFrame e(c.fixture, GUID_ContainerFormatGif, c.index);
        e.state->IsAnimatedGifOutput = c.animated;
        e.state->IsGifToGifWithAllFrames = c.gifToGifWithAllFrames;
        EXPECT_EQ(WriteMetadata(e, c.preserve, 0), kStored);
        EXPECT_EQ(e.frameState->FrameMetadataBlocksCopied, c.gifToGifWithAllFrames);
        PROPVARIANT delay{};
        const bool written = e.frame->GetMetadataQueryWriter(e.frameState->FrameMetadataWriter.put()) >= 0 &&
                             e.frameState->FrameMetadataWriter->GetMetadataByName(u"/grctlext/Delay", &delay) >= 0;
        EXPECT_EQ(written, c.animated) << "a delay block is written exactly for animated output";
        PropVariantClear(&delay);
        e.Commit();
        EXPECT_EQ(e.Identify("%T"), c.delay);
    }
}

// Copied GIF placement: the frame's own offsets and disposal when its blocks are not copied whole.
TEST(ExportFrameMetadata, GifToGifKeepsTheFramesPlacement) {
    if (!HaveTools()) GTEST_SKIP() << "ImageMagick is not installed";
    ExportFrame e("gif_anim.gif", GUID_ContainerFormatGif, 2);
    EXPECT_EQ(WriteMetadata(e, 0, 0), kStored);
    EXPECT_TRUE(e.frameState->HasGifFrameProperties);
    EXPECT_EQ(e.frameState->GifFrameProperties.disposal, 2);
    EXPECT_EQ(e.frameState->GifFrameProperties.left, 6);
    e.Commit();
    EXPECT_EQ(e.Identify("%D%X%Y"), "Background+6+5");
}

void WriteDpi(ExportFrame& e, double x, double y) {
    const auto options = Options();
    options.DpiX(x);
    options.DpiY(y);
    Impl::SetImageFrameDpi(options, e.input, e.frame, e.state, e.frameState);
}

// The frame's resolution, and the resolution tags the copied blocks carry rewritten to it as
// whole numbers or thousandths; with no resolution of its own the export keeps both the input's.
TEST(ExportFrameDpi, ResolutionAndCopiedTags) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool and ImageMagick are not installed";
    struct Case {
        const char* fixture;  // tags in inches: JPEG 300 x 150 (and 72), TIFF 200 x 200
        GUID output;
        double x, y;
        const char* tags;  // XResolution, YResolution, ResolutionUnit as exiftool reads them
        const char* identified;
    } cases[] = {
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 300, 0, "300\n300\n2\n", "300x300"},
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 0, 72, "72\n72\n2\n", "72x72"},
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 72.5, 72.5, "72.5\n72.5\n2\n", "72.5x72.5"},
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 299.9996, 120, "300\n120\n2\n", "300x120"},
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 0, 0, "300\n150\n2\n", "300x150"},
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, -1, -1, "300\n150\n2\n", "300x150"},
        // Tags of 72 beside a JFIF header of 96; ImageMagick believes the tags.
        {kExifFixture, GUID_ContainerFormatJpeg, 0, 0, "72\n72\n2\n", "72x72"},
        {kExifFixture, GUID_ContainerFormatJpeg, -1, -1, "96\n96\n2\n", "96x96"},
        {"export_frame_dpi.tif", GUID_ContainerFormatTiff, 150, 75.25, "150\n75.25\n2\n", "150x75.25"},
        {"export_frame_dpi.tif", GUID_ContainerFormatTiff, 0, 0, "200\n200\n2\n", "200x200"},
        // Past the rational's range the tags are capped, not converted out of range.
        {"metaread_dpi_rotated.jpg", GUID_ContainerFormatJpeg, 5e9, 0, "4294967295\n4294967295\n2\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.x) + " x " + std::to_string(c.y));
        ExportFrame e(c.fixture, c.output);
        ASSERT_EQ(WriteMetadata(e, 1, 0), kStored);
        ASSERT_TRUE(e.frameState->FrameMetadataBlocksCopied);
        WriteDpi(e, c.x, c.y);
        e.Commit();
        EXPECT_EQ(e.Exif("-n -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit"), c.tags);
        if (c.identified) {
            EXPECT_EQ(e.IdentifyDpi(), c.identified);
        }
    }
}

// Tags that the copied metadata does not carry are not added: a PNG gets the resolution alone.
TEST(ExportFrameDpi, TagsAreRewrittenOnlyWhereTheyWereCopied) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool and ImageMagick are not installed";
    ExportFrame e("metaread_dpi_rotated.jpg", GUID_ContainerFormatPng);
    ASSERT_EQ(WriteMetadata(e, 0, 0), kStored);
    WriteDpi(e, 254, 0);
    e.Commit();
    EXPECT_EQ(e.Exif("-n -XResolution -YResolution"), "");
    EXPECT_EQ(e.IdentifyDpi(), "254x254");
}

}  // namespace
