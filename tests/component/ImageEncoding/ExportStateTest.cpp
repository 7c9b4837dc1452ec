// What an export decides before its first frame: the output container, the frames to write,
// the loading settings, and the encoder options a frame is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ExportEdits.h"
#include "IndependentDecoder.h"
#include "WicSupport.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/FrameEncodingSetup.h"
#include "component/ImageEncoding/ImageEncodingHelper.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"
#include "platform/runtime/collections/vector.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace OrvinellComponent::ImageEncoding;
namespace impl = OrvinellComponent::ImageEncoding::implementation;
using impl::CreateInitialImageEncodingState;
using impl::ExportState;
using impl::GetCorrectedEncoderOptions;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;
using wic_support::DecoderOver;
using wic_support::FixtureBytes;

CustomExportOptions NewOptions() { return rt::make<impl::CustomExportOptions>(); }

::Windows::Foundation::IReference<std::uint32_t> Index(std::uint32_t value) {
    return rt::box_value(value).as<::Windows::Foundation::IReference<std::uint32_t>>();
}

using export_edits::EditWithAnEffect;

ExportState StateFor(const char* fixture, const CustomExportOptions& options) {
    const auto factory = wic_support::Factory();
    return CreateInitialImageEncodingState(options, DecoderOver(factory.get(), FixtureBytes(fixture)));
}

TEST(ExportState, ChoosesTheContainerAndTheFramesToWrite) {
    struct Case {
        const char* name;
        const char* fixture;
        std::int32_t outputFormat;
        bool modifyMetadataOnly;
        std::optional<std::uint32_t> frameIndex;
        GUID container;
        std::uint32_t first, count;
        bool gifToGifWithAllFrames;
    };
    const Case cases[] = {
        {"PNG, automatic", "export_rgba.png", 0, false, {}, GUID_ContainerFormatPng, 0, 1, false},
        {"PNG, a value past the list", "export_rgba.png", 8, false, {}, GUID_ContainerFormatPng, 0, 1, false},
        {"PNG as JPEG, metadata only", "export_rgba.png", 1, true, {}, GUID_ContainerFormatPng, 0, 1, false},
        {"PNG as HEIF", "export_rgba.png", 7, false, {}, GUID_ContainerFormatHeif, 0, 1, false},
        {"JPEG as JPEG XR", "export_exif.jpg", 6, false, {}, GUID_ContainerFormatWmp, 0, 1, false},
        {"GIF as GIF", "export_anim.gif", 3, false, {}, GUID_ContainerFormatGif, 0, 3, true},
        {"GIF as TIFF", "export_anim.gif", 4, false, {}, GUID_ContainerFormatTiff, 0, 3, false},
        {"GIF as PNG", "export_anim.gif", 2, false, {}, GUID_ContainerFormatPng, 0, 1, false},
        {"GIF as BMP", "export_anim.gif", 5, false, {}, GUID_ContainerFormatBmp, 0, 1, false},
        {"TIFF as GIF", "export_pages.tif", 3, false, {}, GUID_ContainerFormatGif, 0, 3, false},
        {"GIF frame 2 as GIF", "export_anim.gif", 3, false, 2u, GUID_ContainerFormatGif, 2, 1, false},
        {"JPEG frame 0", "export_exif.jpg", 0, false, 0u, GUID_ContainerFormatJpeg, 0, 1, false},
    };
    for (const Case& c : cases) {
        auto options = NewOptions();
        options.OutputFormat(static_cast<CustomWICOutputFormat>(c.outputFormat));
        options.ModifyMetadataOnly(c.modifyMetadataOnly);
        if (c.frameIndex) options.FrameIndex(Index(*c.frameIndex));
        const auto state = StateFor(c.fixture, options);
        EXPECT_EQ(state->OutputContainerFormat, c.container) << c.name;
        EXPECT_EQ(state->FirstFrameIndex, c.first) << c.name;
        EXPECT_EQ(state->CurrentFrameIndex, c.first) << c.name;
        EXPECT_EQ(state->FrameCountToWrite, c.count) << c.name;
        EXPECT_EQ(state->IsGifToGifWithAllFrames, c.gifToGifWithAllFrames) << c.name;
        EXPECT_EQ(state->IsOutputGif, c.container == GUID_ContainerFormatGif) << c.name;
        EXPECT_EQ(state->KeepRawGifFrames, c.modifyMetadataOnly) << c.name;
    }
}

TEST(ExportState, AFrameIndexAtOrPastTheFrameCountIsRefused) {
    for (const auto& [fixture, index] :
         {std::pair{"export_anim.gif", 3u}, {"export_exif.jpg", 1u}, {"export_pages.tif", 7u}}) {
        auto options = NewOptions();
        options.FrameIndex(Index(index));
        const Failure failure = FailureOf([&] { (void)StateFor(fixture, options); });
        EXPECT_EQ(failure.code, E_INVALIDARG) << fixture;
        EXPECT_EQ(failure.message, u"The frame index is out of range.") << fixture;
    }
}

TEST(ExportState, TakesTheGifScreenAndTheLoadingSettings) {
    auto options = NewOptions();
    options.RawGifFrames(true);
    auto gif = StateFor("export_anim.gif", options);
    EXPECT_EQ(gif->InputFrameCount, 3u);
    EXPECT_EQ(gif->GifLogicalScreenWidth, 12u);
    EXPECT_EQ(gif->GifLogicalScreenHeight, 10u);
    EXPECT_TRUE(gif->KeepRawGifFrames);
    EXPECT_TRUE(gif->IsInputGif);
    const auto jpeg = StateFor("export_exif.jpg", NewOptions());
    EXPECT_EQ(jpeg->GifLogicalScreenWidth, 0u);
    EXPECT_FALSE(jpeg->IsInputGif);

    // ImageProcessingBufferPrecision 0 to 6 and one past them.
    const std::pair<bool, std::uint32_t> loading[] = {{true, 32}, {true, 64},  {true, 128}, {true, 32},
                                                      {true, 64}, {true, 128}, {false, 32}, {true, 32}};
    for (std::int32_t precision = 0; precision < 8; ++precision) {
        options.ImageProcessingBufferPrecision(static_cast<CustomImageProcessingBufferPrecision>(precision));
        const auto state = StateFor("export_exif.jpg", options);
        EXPECT_EQ(state->AllowHighPrecisionPixelFormat, loading[precision].first) << precision;
        EXPECT_EQ(state->PreferredMaxBitsPerPixel, loading[precision].second) << precision;
    }
}

TEST(ExportState, AnEditWithEffectsTurnsOffTheAutomaticPalette) {
    auto options = NewOptions();
    options.EffectChainData(rt::make<impl::CustomExportEffectChainData>());
    EXPECT_FALSE(StateFor("export_anim.gif", options)->HasEffectsWithAutomaticPalette) << "no root";
    options.EffectChainData(EditWithAnEffect());
    EXPECT_TRUE(StateFor("export_anim.gif", options)->HasEffectsWithAutomaticPalette);
    options.OutputColorPalette(CustomExportColorPalette::KeepInput);
    EXPECT_FALSE(StateFor("export_anim.gif", options)->HasEffectsWithAutomaticPalette);
}

TEST(ExportEncoderOptions, BmpOutputWithAlphaAsksForTheV5Header) {
    const auto factory = wic_support::Factory();
    const auto key = rt::hstring(u"EnableV5Header32bppBGRA");
    struct Case {
        const char* name;
        const char* fixture;
        std::int32_t outputFormat;
        std::int32_t pixelFormat;
        bool preferTransparency;
        bool given;  // the application's map holds the key as false
        bool corrected;
    };
    const Case cases[] = {
        {"alpha to BMP", "export_rgba.png", 5, 0, false, false, true},
        {"alpha to BMP, the application's own value", "export_rgba.png", 5, 0, false, true, true},
        {"no alpha to BMP", "export_exif.jpg", 5, 0, false, false, false},
        {"no alpha to BMP as 32bppRGBA", "export_exif.jpg", 5, 24, false, false, true},
        {"no alpha to BMP, transparency preferred", "export_exif.jpg", 5, 0, true, false, true},
        {"no alpha to BMP as 24bppRGB, transparency preferred", "export_exif.jpg", 5, 14, true, false, false},
        {"alpha to PNG", "export_rgba.png", 2, 0, false, false, false},
    };
    for (const Case& c : cases) {
        auto options = NewOptions();
        options.OutputFormat(static_cast<CustomWICOutputFormat>(c.outputFormat));
        options.PixelFormat(static_cast<CustomExportPixelFormat>(c.pixelFormat));
        options.PreferPixelFormatWithTransparency(c.preferTransparency);
        const auto given = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
        given.Insert(u"ImageQuality", rt::box_value(0.5F));
        if (c.given) given.Insert(key, rt::box_value(false));
        options.EncoderOptions(given);
        const auto decoder = DecoderOver(factory.get(), FixtureBytes(c.fixture));
        const auto state = CreateInitialImageEncodingState(options, decoder);
        const auto result = GetCorrectedEncoderOptions(options, factory, wic_support::FrameOf(decoder.get()), state);
        EXPECT_EQ(result != given, c.corrected) << c.name;
        EXPECT_EQ(given.Size(), c.given ? 2u : 1u) << c.name << ": the application's map is left alone";
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(rt::unbox_value<float>(result.Lookup(u"ImageQuality")), 0.5F) << c.name;
        if (c.corrected) {
            EXPECT_EQ(rt::unbox_value<bool>(result.Lookup(key)), !c.given) << c.name;
        }
    }
    // Without a map of its own a corrected frame gets a new one; otherwise null stays null.
    auto options = NewOptions();
    options.OutputFormat(CustomWICOutputFormat::Bmp);
    const auto png = DecoderOver(factory.get(), FixtureBytes("export_rgba.png"));
    const auto corrected = GetCorrectedEncoderOptions(options, factory, wic_support::FrameOf(png.get()),
                                                      CreateInitialImageEncodingState(options, png));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected.Size(), 1u);
    const auto jpeg = DecoderOver(factory.get(), FixtureBytes("export_exif.jpg"));
    EXPECT_FALSE(GetCorrectedEncoderOptions(options, factory, wic_support::FrameOf(jpeg.get()),
                                            CreateInitialImageEncodingState(options, jpeg)));
}

// An encoder over memory with the container steps run on it; Finish writes every selected
// frame as it is (no export writer) and commits, for the tools to read.
struct ContainerSteps {
    rt::com_ptr<IWICImagingFactory> factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    ExportState state;
    rt::com_ptr<encoder_test::MemoryStream> stream = rt::make_self<encoder_test::MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;

    ContainerSteps(const char* fixture, const CustomExportOptions& options) {
        decoder = DecoderOver(factory.get(), FixtureBytes(fixture));
        state = CreateInitialImageEncodingState(options, decoder);
        EXPECT_EQ(factory->CreateEncoder(state->OutputContainerFormat, nullptr, encoder.put()), S_OK);
        EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
        impl::SetImageContainerMetadata(options, decoder, encoder, state);
        impl::SetImageContainerColorPalette(options, factory, decoder, encoder, state);
    }

    std::vector<std::uint8_t> Finish() {
        for (std::uint32_t i = state->FirstFrameIndex; i < state->FirstFrameIndex + state->FrameCountToWrite; ++i) {
            rt::com_ptr<IWICBitmapFrameEncode> frame;
            EXPECT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
            EXPECT_EQ(frame->Initialize(nullptr), S_OK);
            EXPECT_EQ(frame->WriteSource(wic_support::FrameOf(decoder.get(), i).get(), nullptr), S_OK);
            EXPECT_EQ(frame->Commit(), S_OK);
        }
        EXPECT_EQ(encoder->Commit(), S_OK);
        return stream->bytes;
    }
};

TEST(ExportContainer, ThePaletteOfTheInputGoesToTheEncoderWhenTheOptionsAskForIt) {
    const std::vector<WICColor> inputPalette = {0xFFFF0000, 0xFF000000};  // the fixture's first frame: red
    const auto edit = EditWithAnEffect();
    struct Case {
        const char* name;
        const char* fixture;
        std::int32_t outputFormat;
        std::int32_t palette;
        bool withEdit;
        bool modifyMetadataOnly;
        bool expected;
    };
    const Case cases[] = {
        {"GIF to GIF, automatic", "export_anim.gif", 3, 0, false, false, true},
        {"GIF to GIF, automatic, an edit with effects", "export_anim.gif", 3, 0, true, false, false},
        {"GIF to GIF, keep the input's", "export_anim.gif", 3, 1, true, false, true},
        {"GIF to GIF, a palette per frame", "export_anim.gif", 3, 2, false, false, false},
        {"GIF to GIF, one shared palette", "export_anim.gif", 3, 3, false, false, false},
        {"GIF to GIF, metadata only, a palette per frame", "export_anim.gif", 3, 2, false, true, true},
        {"GIF to TIFF, automatic", "export_anim.gif", 4, 0, false, false, false},
        {"JPEG to GIF, keep the input's: it has none", "export_exif.jpg", 3, 1, false, false, false},
    };
    for (const Case& c : cases) {
        auto options = NewOptions();
        options.OutputFormat(static_cast<CustomWICOutputFormat>(c.outputFormat));
        options.OutputColorPalette(static_cast<CustomExportColorPalette>(c.palette));
        options.ModifyMetadataOnly(c.modifyMetadataOnly);
        if (c.withEdit) options.EffectChainData(edit);
        ContainerSteps steps(c.fixture, options);
        EXPECT_EQ(static_cast<bool>(steps.state->SharedPalette), c.expected) << c.name;
        EXPECT_EQ(steps.state->SharedPaletteColors, c.expected ? inputPalette : std::vector<WICColor>{}) << c.name;
    }
}

TEST(ExportContainer, GifOutputOfSeveralFramesGetsALoopBlock) {
    if (!encoder_test::haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const auto iterations = [](const std::vector<std::uint8_t>& gif) {
        return encoder_test::runOnBytes(gif, ".gif", "exiftool -s3 -AnimationIterations {}");
    };
    // ImageMagick wrote the GIF fixture to be played three times.
    const std::string inputIterations = iterations(FixtureBytes("export_anim.gif"));
    ASSERT_EQ(inputIterations, "2\n");
    struct Case {
        const char* name;
        const char* fixture;
        std::optional<std::uint32_t> frameIndex;
        bool animated;
        std::string iterations;  // as exiftool prints them, empty for no loop block
    };
    const Case cases[] = {
        {"GIF to GIF: the copied container blocks", "export_anim.gif", {}, true, inputIterations},
        {"three TIFF pages to GIF: loop forever", "export_pages.tif", {}, true, "Infinite\n"},
        {"two WebP frames played three times to GIF: the same plays", "export_loop3.webp", {}, true, inputIterations},
        {"one GIF frame to GIF: no loop block", "export_anim.gif", 2u, false, ""},
    };
    for (const Case& c : cases) {
        auto options = NewOptions();
        options.OutputFormat(CustomWICOutputFormat::Gif);
        if (c.frameIndex) options.FrameIndex(Index(*c.frameIndex));
        ContainerSteps steps(c.fixture, options);
        EXPECT_EQ(steps.state->IsAnimatedGifOutput, c.animated) << c.name;
        EXPECT_EQ(iterations(steps.Finish()), c.iterations) << c.name;
    }
}

}  // namespace
