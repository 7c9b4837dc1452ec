// Exports as an application makes them: the component library opened at run time, the export's
// statics asked of its DllGetActivationFactory, a fixture read from a file stream and the output
// written into a stream in memory, then read back by independent tools where they are installed.
#include "tests/support/ComponentLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AwaitResult.h"
#include "IndependentDecoder.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/ExposureEffectData.g.h"
#include "component/Effects/GroupedEffectData.g.h"
#include "component/ImageEncoding/CustomExportOptions.g.h"
#include "component/ImageEncoding/ImageEncodingHelper.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/ExposureEffect.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"
#include "platform/runtime/collections/vector.h"
#include "platform/storage/InMemoryRandomAccessStream.h"

namespace {

using namespace OrvinellComponent::ImageEncoding;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;
using OrvinellComponent::Win2DCore::DeviceWrapper;

class ExportEntryPoint : public ComponentLibrary {
protected:
    struct Exported {
        Failure failure;
        CustomWICTranscodeResult result = CustomWICTranscodeResult::Success;
        std::vector<std::uint8_t> bytes;
    };

    static CustomExportOptions Options() {
        return Factory(u"OrvinellComponent.ImageEncoding.CustomExportOptions")
            .ActivateInstance()
            .as<CustomExportOptions>();
    }

    static Exported Export(const char* fixture, const CustomExportOptions& options,
                           const DeviceWrapper& device = nullptr) {
        return Export(wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)), options, device);
    }

    static Exported Export(const ::Windows::Storage::Streams::IRandomAccessStream& input,
                           const CustomExportOptions& options, const DeviceWrapper& device = nullptr,
                           ::Windows::Storage::Streams::IRandomAccessStream output =
                               ::Windows::Storage::Streams::InMemoryRandomAccessStream()) {
        const auto statics =
            Factory(u"OrvinellComponent.ImageEncoding.ImageEncodingHelper").as<IImageEncodingHelperStatics>();
        Exported exported;
        exported.failure = FailureOf([&] {
            exported.result = AwaitResult(statics.TranscodeImageWithOptionsAsync(input, output, options, device));
        });
        if (output) exported.bytes = BytesOf(output);
        return exported;
    }

    static std::vector<std::uint8_t> BytesOf(const ::Windows::Storage::Streams::IRandomAccessStream& stream) {
        rt::com_ptr<IStream> com;
        EXPECT_EQ(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), S_OK);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
        EXPECT_EQ(com->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
        ULONG read = 0;
        if (!bytes.empty()) {
            EXPECT_EQ(com->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
        }
        return bytes;
    }

    static ::Windows::Foundation::IReference<std::uint32_t> Index(std::uint32_t value) {
        return rt::box_value(value).as<::Windows::Foundation::IReference<std::uint32_t>>();
    }
};

TEST_F(ExportEntryPoint, AFrameIndexPastTheLastFrameFailsBeforeAnythingIsWritten) {
    for (const auto& [fixture, index] : {std::pair{"export_anim.gif", 3u}, {"export_exif.jpg", 1u}}) {
        auto options = Options();
        options.FrameIndex(Index(index));
        options.OutputFormat(CustomWICOutputFormat::Png);
        const Exported exported = Export(fixture, options);
        EXPECT_EQ(exported.failure.code, E_INVALIDARG) << fixture;
        EXPECT_EQ(exported.failure.message, u"The frame index is out of range.") << fixture;
        EXPECT_TRUE(exported.bytes.empty()) << fixture;
    }
}

TEST_F(ExportEntryPoint, MissingStreamsAndBytesOfNoImageFailTheExport) {
    const auto png = [] { return wic_support::RandomAccessStreamOver(wic_support::FixtureBytes("export_rgba.png")); };
    EXPECT_EQ(Export(::Windows::Storage::Streams::IRandomAccessStream{nullptr}, Options()).failure.code, E_INVALIDARG)
        << "no input";
    EXPECT_EQ(Export(png(), Options(), nullptr, nullptr).failure.code, E_INVALIDARG) << "no output";
    const Exported noImage = Export(
        wic_support::RandomAccessStreamOver({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), Options());
    EXPECT_EQ(noImage.failure.code, WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_TRUE(noImage.bytes.empty());
    // The input's own container has no encoder here.
    EXPECT_EQ(Export("webp_anim_alpha.webp", Options()).failure.code, WINCODEC_ERR_COMPONENTNOTFOUND);
}

// What a tool prints for the exported bytes ("{}" is the file).
std::string ToolOn(const std::vector<std::uint8_t>& bytes, const char* extension, const std::string& command) {
    return encoder_test::runOnBytes(bytes, extension, command);
}

TEST_F(ExportEntryPoint, AJpegKeepsItsMetadataAndResolutionInEachContainer) {
    if (!encoder_test::haveTool("exiftool") || !encoder_test::haveTool("identify")) GTEST_SKIP() << "tools missing";
    // The fixture's values; each container keeps them under its own tags, and 240 x 180 dpi are
    // 9449 x 7087 pixels a metre.
    const std::string exif = "exiftool -s3 -Make -Model -Artist -DateTimeOriginal -XResolution -YResolution {}";
    const std::string exifValues = "Orvtest\nExport Rig\nExport Tester\n2024:05:06 07:08:09\n240\n180\n";
    ASSERT_EQ(ToolOn(wic_support::FixtureBytes("export_exif.jpg"), ".jpg", exif), exifValues);
    struct Case {
        CustomWICOutputFormat format;
        const char* extension;
        const char* magick;
        std::string tags;
        std::string expected;
    };
    const Case cases[] = {
        {CustomWICOutputFormat::Jpeg, ".jpg", "JPEG", exif, exifValues},
        {CustomWICOutputFormat::Tiff, ".tif", "TIFF", exif, exifValues},
        {CustomWICOutputFormat::Png, ".png", "PNG",
         "exiftool -s3 -Make -Model -Author -DateTimeOriginal -PixelsPerUnitX -PixelsPerUnitY {}",
         "Orvtest\nExport Rig\nExport Tester\n2024:05:06 07:08:09\n9449\n7087\n"},
        {CustomWICOutputFormat::Bmp, ".bmp", "BMP3", "exiftool -s3 -PixelsPerMeterX -PixelsPerMeterY {}",
         "9449\n7087\n"},
    };
    for (const Case& c : cases) {
        auto options = Options();
        options.OutputFormat(c.format);
        const Exported exported = Export("export_exif.jpg", options);
        ASSERT_EQ(exported.failure.code, S_OK) << c.extension << " " << rt::to_string(exported.failure.message);
        EXPECT_EQ(exported.result, CustomWICTranscodeResult::Success);
        EXPECT_EQ(ToolOn(exported.bytes, c.extension, "identify -format '%m %w %h' {}"),
                  std::string(c.magick) + " 40 30");
        EXPECT_EQ(ToolOn(exported.bytes, c.extension, c.tags), c.expected) << c.extension;
    }
}

TEST_F(ExportEntryPoint, MetadataOnlyKeepsTheContainerAndThePixels) {
    if (!encoder_test::haveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
    for (const char* fixture : {"export_rgba.png", "export_pages.tif"}) {
        auto options = Options();
        options.ModifyMetadataOnly(true);
        options.OutputFormat(CustomWICOutputFormat::Jpeg);
        options.DpiX(300);
        options.DpiY(300);
        const Exported exported = Export(fixture, options);
        ASSERT_EQ(exported.failure.code, S_OK) << fixture << " " << rt::to_string(exported.failure.message);
        const auto input = wic_support::FixtureBytes(fixture);
        const std::string extension = std::string(fixture).substr(std::string(fixture).rfind('.'));
        EXPECT_EQ(ToolOn(exported.bytes, extension.c_str(), "identify -format '%m %n ' {}"),
                  ToolOn(input, extension.c_str(), "identify -format '%m %n ' {}"))
            << fixture;
        // Every frame's pixels, alpha included: no pixel differs.
        const std::string written = ::testing::TempDir() + "orv-export-written" + extension;
        std::ofstream(written, std::ios::binary)
            .write(reinterpret_cast<const char*>(exported.bytes.data()), exported.bytes.size());
        EXPECT_EQ(ToolOn(input, extension.c_str(), "compare -metric AE {}[0] '" + written + "[0]' null: 2>&1"), "0")
            << fixture;
        std::remove(written.c_str());
    }
}

TEST_F(ExportEntryPoint, AGifAnimationKeepsItsFramesDelaysAndLoop) {
    if (!encoder_test::haveTool("exiftool") || !encoder_test::haveTool("identify")) GTEST_SKIP() << "tools missing";
    const auto input = wic_support::FixtureBytes("export_anim.gif");
    const std::string frames = "identify -format '%w %h %T;' {}";
    const std::string loop = "exiftool -s3 -AnimationIterations {}";
    auto options = Options();
    options.OutputFormat(CustomWICOutputFormat::Gif);
    const Exported exported = Export("export_anim.gif", options);
    ASSERT_EQ(exported.failure.code, S_OK) << rt::to_string(exported.failure.message);
    EXPECT_EQ(ToolOn(exported.bytes, ".gif", frames), "12 10 10;12 10 20;12 10 30;");
    EXPECT_EQ(ToolOn(exported.bytes, ".gif", loop), ToolOn(input, ".gif", loop));
    EXPECT_EQ(ToolOn(exported.bytes, ".gif", "convert {} -format '%[pixel:p{5,5}] ' info:"),
              ToolOn(input, ".gif", "convert {} -format '%[pixel:p{5,5}] ' info:"));
}

TEST_F(ExportEntryPoint, ThreeTiffPagesGoToTiffAndToAGifThatLoopsForever) {
    if (!encoder_test::haveTool("exiftool") || !encoder_test::haveTool("identify")) GTEST_SKIP() << "tools missing";
    const std::string pages = "identify -format '%m %w %h %[pixel:p{1,1}];' {}";
    const std::string input = ToolOn(wic_support::FixtureBytes("export_pages.tif"), ".tif", pages);
    ASSERT_EQ(input, "TIFF 20 14 srgb(255,0,0);TIFF 20 14 srgb(0,255,0);TIFF 20 14 srgb(0,0,255);");
    auto options = Options();
    const Exported tiff = Export("export_pages.tif", options);
    ASSERT_EQ(tiff.failure.code, S_OK) << rt::to_string(tiff.failure.message);
    EXPECT_EQ(ToolOn(tiff.bytes, ".tif", pages), input);

    options.OutputFormat(CustomWICOutputFormat::Gif);
    const Exported gif = Export("export_pages.tif", options);
    ASSERT_EQ(gif.failure.code, S_OK) << rt::to_string(gif.failure.message);
    EXPECT_EQ(ToolOn(gif.bytes, ".gif", pages),
              "GIF 20 14 srgb(255,0,0);GIF 20 14 srgb(0,255,0);GIF 20 14 srgb(0,0,255);");
    EXPECT_EQ(ToolOn(gif.bytes, ".gif", "exiftool -s3 -AnimationIterations {}"), "Infinite\n");

    options.OutputFormat(CustomWICOutputFormat::Png);
    const Exported png = Export("export_pages.tif", options);
    ASSERT_EQ(png.failure.code, S_OK) << rt::to_string(png.failure.message);
    EXPECT_EQ(ToolOn(png.bytes, ".png", pages), "PNG 20 14 srgb(255,0,0);") << "one frame to a single-frame container";
}

// The pixels of a frame of the coalesced strip ImageMagick made of a GIF's composition.
encoder_test::Rgba CoalescedFrame(const char* strip, std::uint32_t index, std::uint32_t width) {
    const encoder_test::Rgba all = encoder_test::independentDecode(wic_support::FixtureBytes(strip), ".png");
    encoder_test::Rgba frame{width, all.height, {}};
    for (std::uint32_t y = 0; y < all.height; ++y) {
        const auto row = all.pixels.begin() + (std::size_t{y} * all.width + std::size_t{index} * width) * 4;
        frame.pixels.insert(frame.pixels.end(), row, row + std::size_t{width} * 4);
    }
    return frame;
}

TEST_F(ExportEntryPoint, OneGifFrameIsComposedAsImageMagickCoalescesIt) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // Restore to background, then to previous, then leave in place, on a 40 x 30 screen.
    const char* gif = "gif_composition_2_3_1.gif";
    for (std::uint32_t index = 0; index < 5; ++index) {
        const encoder_test::Rgba expected = CoalescedFrame("gif_composition_2_3_1_coalesced.png", index, 40);
        for (const auto& [format, extension] :
             {std::pair{CustomWICOutputFormat::Png, ".png"}, {CustomWICOutputFormat::Gif, ".gif"}}) {
            auto options = Options();
            options.OutputFormat(format);
            options.FrameIndex(Index(index));
            // The automatic palette: a composed frame holds colours of earlier frames and holes
            // its own palette lacks, so the frame's own palette must not be taken as it is.
            const Exported exported = Export(gif, options);
            ASSERT_EQ(exported.failure.code, S_OK)
                << index << extension << " " << rt::to_string(exported.failure.message);
            const encoder_test::Rgba written = encoder_test::independentDecode(exported.bytes, extension);
            // Every pixel's alpha, and the colour of every pixel ImageMagick does not leave clear.
            EXPECT_EQ(encoder_test::worstDifference(written, expected, true, true), 0)
                << "frame " << index << extension;
        }
    }
}

TEST_F(ExportEntryPoint, QuarterTurnsAndMirrorsAreCopiedExactly) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto input = wic_support::FixtureBytes("png_rgb8.png");
    struct Case {
        double rotation;
        CustomExportFlip flip;
        const char* magick;  // the same geometry by ImageMagick
    };
    const Case cases[] = {
        {90, CustomExportFlip::None, "-rotate 90"},
        {-90, CustomExportFlip::None, "-rotate 270"},
        {180, CustomExportFlip::Horizontal, "-flop -rotate 180"},
        {0, CustomExportFlip::Vertical, "-flip"},
    };
    for (const Case& c : cases) {
        auto frame = Factory(u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions")
                         .ActivateInstance()
                         .as<CustomExportFrameOptions>();
        frame.Rotation(c.rotation);
        frame.Flip(c.flip);
        auto options = Options();
        options.FrameOptions(rt::single_threaded_vector<CustomExportFrameOptions>({frame}).GetView());
        const Exported exported = Export("png_rgb8.png", options);
        ASSERT_EQ(exported.failure.code, S_OK) << c.magick << " " << rt::to_string(exported.failure.message);
        const std::string pixels = "convert {} -depth 8 rgba:-";
        EXPECT_EQ(ToolOn(exported.bytes, ".png", pixels),
                  ToolOn(input, ".png", std::string("convert {} ") + c.magick + " -depth 8 rgba:-"))
            << c.magick;
    }
}

TEST_F(ExportEntryPoint, AnOrientationTheContainerCannotCarryStopsTheExportUncommitted) {
    if (!encoder_test::haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    auto frame = Factory(u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions")
                     .ActivateInstance()
                     .as<CustomExportFrameOptions>();
    frame.MetadataOrientation(6);
    auto options = Options();
    options.FrameOptions(rt::single_threaded_vector<CustomExportFrameOptions>({frame}).GetView());
    const Exported jpeg = Export("export_exif.jpg", options);
    ASSERT_EQ(jpeg.failure.code, S_OK) << rt::to_string(jpeg.failure.message);
    EXPECT_EQ(jpeg.result, CustomWICTranscodeResult::Success);
    EXPECT_EQ(ToolOn(jpeg.bytes, ".jpg", "exiftool -s3 -n -Orientation {}"), "6\n");

    options.OutputFormat(CustomWICOutputFormat::Bmp);
    const Exported bmp = Export("export_exif.jpg", options);
    ASSERT_EQ(bmp.failure.code, S_OK) << rt::to_string(bmp.failure.message);
    EXPECT_EQ(bmp.result, CustomWICTranscodeResult::MetadataOrientationNotStored);
    EXPECT_EQ(ToolOn(bmp.bytes, ".bmp", "identify {} >/dev/null 2>&1 && echo image"), "") << "no complete image";
}

TEST_F(ExportEntryPoint, AlphaIsFlattenedOntoAnOpaqueBackgroundAndKeptWithoutOne) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto input = wic_support::FixtureBytes("export_rgba.png");
    const encoder_test::Rgba original = encoder_test::independentDecode(input, ".png");
    const std::string flattenedBytes =
        ToolOn(input, ".png", "convert {} -background '#008000' -flatten -depth 8 rgba:-");
    const encoder_test::Rgba flattened{original.width, original.height, {flattenedBytes.begin(), flattenedBytes.end()}};
    struct Case {
        CustomWICOutputFormat format;
        const char* extension;
        bool background;
        const encoder_test::Rgba& expected;
        int tolerance;
    };
    const Case cases[] = {
        // Drawn over the background as ImageMagick flattens it; JPEG within its loss (chroma
        // halved over a ramp of alpha); unflattened, its transparent pixels would be 255 off.
        {CustomWICOutputFormat::Png, ".png", true, flattened, 1},
        {CustomWICOutputFormat::Jpeg, ".jpg", true, flattened, 24},
        // A BMP keeps alpha under the V5 header the export asks for, pixel for pixel.
        {CustomWICOutputFormat::Bmp, ".bmp", false, original, 0},
        {CustomWICOutputFormat::Png, ".png", false, original, 0},
    };
    for (const Case& c : cases) {
        auto options = Options();
        options.OutputFormat(c.format);
        if (c.background) options.BackgroundColor({255, 0, 128, 0});
        const Exported exported = Export("export_rgba.png", options);
        ASSERT_EQ(exported.failure.code, S_OK) << c.extension << " " << rt::to_string(exported.failure.message);
        const encoder_test::Rgba written = encoder_test::independentDecode(exported.bytes, c.extension);
        EXPECT_LE(encoder_test::worstDifference(written, c.expected, true), c.tolerance) << c.extension << c.background;
    }
}

TEST_F(ExportEntryPoint, FrameOptionsApplyByTheCountOfFramesWritten) {
    if (!encoder_test::haveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    auto turned = Factory(u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions")
                      .ActivateInstance()
                      .as<CustomExportFrameOptions>();
    turned.Rotation(90);
    const std::string sizes = "identify -format '%w %h;' {}";
    // Entry 0 turns the first page; a null entry and the page past the list take the defaults.
    auto options = Options();
    options.FrameOptions(rt::single_threaded_vector<CustomExportFrameOptions>({turned, nullptr}).GetView());
    const Exported all = Export("export_pages.tif", options);
    ASSERT_EQ(all.failure.code, S_OK) << rt::to_string(all.failure.message);
    EXPECT_EQ(ToolOn(all.bytes, ".tif", sizes), "14 20;20 14;20 14;");
    // With FrameIndex 2 the one frame written is the first: entry 0 applies.
    options.FrameIndex(Index(2));
    const Exported last = Export("export_pages.tif", options);
    ASSERT_EQ(last.failure.code, S_OK) << rt::to_string(last.failure.message);
    EXPECT_EQ(ToolOn(last.bytes, ".tif", "identify -format '%w %h %[pixel:p{1,1}];' {}"), "14 20 srgb(0,0,255);");
}

TEST_F(ExportEntryPoint, AScaledFrameIsRenderedAtItsNewSize) {
    if (!encoder_test::haveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    auto frame = Factory(u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions")
                     .ActivateInstance()
                     .as<CustomExportFrameOptions>();
    frame.Scale({0.5F, 0.5F});
    auto options = Options();
    options.FrameOptions(rt::single_threaded_vector<CustomExportFrameOptions>({frame}).GetView());
    options.OutputFormat(CustomWICOutputFormat::Tiff);
    const Exported exported = Export("export_exif.jpg", options);  // 40 x 30
    ASSERT_EQ(exported.failure.code, S_OK) << rt::to_string(exported.failure.message);
    EXPECT_EQ(ToolOn(exported.bytes, ".tif", "identify -format '%m %w %h' {}"), "TIFF 20 15");
}

TEST_F(ExportEntryPoint, AnExposureEditMatchesTheSameGraphDrawnByHand) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    using namespace ::Microsoft::Graphics::Canvas;
    const auto input = wic_support::FixtureBytes("png_rgb8.png");
    const encoder_test::Rgba source = encoder_test::independentDecode(input, ".png");
    ASSERT_FALSE(source.pixels.empty());

    // The edit: +0.25 of the record's range, two stops a unit: 2^0.5.
    auto exposure = Factory(u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData")
                        .ActivateInstance()
                        .as<OrvinellComponent::Effects::BuiltIn::ExposureEffectData>();
    exposure.Amount(0.25);
    auto root = Factory(u"OrvinellComponent.Effects.GroupedEffectData")
                    .ActivateInstance()
                    .as<OrvinellComponent::Effects::GroupedEffectData>();
    root.SetEffectList(rt::single_threaded_vector<OrvinellComponent::Effects::IEffectData>(
        {exposure.as<OrvinellComponent::Effects::IEffectData>()}));
    auto edit = Factory(u"OrvinellComponent.ImageEncoding.CustomExportEffectChainData")
                    .ActivateInstance()
                    .as<CustomExportEffectChainData>();
    edit.RootGroupedEffect(root);

    // The same graph by hand over ImageMagick's reading of the input.
    const CanvasDevice device = CanvasDevice::GetSharedDevice(false);
    std::vector<::Windows::UI::Color> colors;
    for (std::size_t i = 0; i < source.pixels.size(); i += 4)
        colors.push_back({source.pixels[i + 3], source.pixels[i], source.pixels[i + 1], source.pixels[i + 2]});
    const auto bitmap =
        CanvasBitmap::CreateFromColors(device, colors, static_cast<std::int32_t>(source.width),
                                       static_cast<std::int32_t>(source.height), 96, CanvasAlphaMode::Premultiplied);
    Effects::ExposureEffect effect;
    effect.Source(bitmap);
    effect.Exposure(0.5F);
    const CanvasRenderTarget target(device, static_cast<float>(source.width), static_cast<float>(source.height), 96.0F);
    {
        const auto session = target.CreateDrawingSession();
        session.DrawImage(effect);
        session.Close();
    }
    const auto expected = target.GetPixelColors();

    const auto deviceStatics =
        Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<OrvinellComponent::Win2DCore::IDeviceWrapperStatics>();
    for (const DeviceWrapper& wrapper :
         {DeviceWrapper{nullptr}, deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false)}) {
        const char* name = wrapper ? "the shared device" : "no device: the export's own";
        auto options = Options();
        options.OutputFormat(CustomWICOutputFormat::Png);
        options.EffectChainData(edit);
        const Exported exported = Export("png_rgb8.png", options, wrapper);
        ASSERT_EQ(exported.failure.code, S_OK) << name << " " << rt::to_string(exported.failure.message);
        const encoder_test::Rgba written = encoder_test::independentDecode(exported.bytes, ".png");
        ASSERT_EQ(written.width, source.width) << name;
        ASSERT_EQ(written.height, source.height) << name;
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& e = expected.data()[i];
            const std::uint8_t* w = &written.pixels[i * 4];
            worst = std::max(
                {worst, std::abs(w[0] - e.R), std::abs(w[1] - e.G), std::abs(w[2] - e.B), std::abs(w[3] - e.A)});
        }
        EXPECT_LE(worst, 1) << name;
        // The edit brightens: the export did not leave the pixels as they were.
        EXPECT_NE(written.pixels, source.pixels) << name;
    }
}

}  // namespace
