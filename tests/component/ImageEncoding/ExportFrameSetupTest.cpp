// The decisions made for one output frame before anything is written: its size after the
// geometry, the pixel format declared on the frame encoder, whether its pixels are rendered and
// by which writer, and the GIF disposal it gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "EncoderTestSupport.h"
#include "ExportEdits.h"
#include "WicSupport.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/FrameEncodingSetup.h"
#include "component/ImageEncoding/ImageEncodingHelper.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/vector.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace OrvinellComponent::ImageEncoding;
namespace impl = OrvinellComponent::ImageEncoding::implementation;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;

// One frame of a fixture set up as the export would, on an encoder over memory.
impl::FrameState SetUpFrame(const char* fixture, const CustomExportOptions& options,
                            const CustomExportFrameOptions& frameOptions, std::uint32_t frameIndex = 0) {
    const auto factory = wic_support::Factory();
    const auto decoder = wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(fixture));
    const auto state = impl::CreateInitialImageEncodingState(options, decoder);
    const auto stream = rt::make_self<encoder_test::MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    EXPECT_EQ(factory->CreateEncoder(state->OutputContainerFormat, nullptr, encoder.put()), S_OK);
    EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    rt::com_ptr<IWICBitmapFrameEncode> output;
    EXPECT_EQ(encoder->CreateNewFrame(output.put(), nullptr), S_OK);
    EXPECT_EQ(output->Initialize(nullptr), S_OK);
    return impl::CreateInitialImageFrameEncodingStateAndSetOutputPixelFormat(
        options, frameOptions, factory, wic_support::FrameOf(decoder.get(), frameIndex), output, state);
}

using export_edits::EditWithAnEffect;

struct Choices {
    std::function<void(CustomExportOptions&)> options = [](CustomExportOptions&) {};
    std::function<void(CustomExportFrameOptions&)> frame = [](CustomExportFrameOptions&) {};
};

TEST(ExportFrameSetup, RendersOnlyWhatWicCannotCopy) {
    const auto rotate = [](double degrees) { return [=](CustomExportFrameOptions& f) { f.Rotation(degrees); }; };
    const auto output = [](CustomWICOutputFormat format) {
        return [=](CustomExportOptions& o) { o.OutputFormat(format); };
    };
    struct Case {
        const char* name;
        const char* fixture;
        Choices setup;
        bool modify;
        bool indexed = false;
        std::uint32_t frameIndex = 0;
    };
    const Case cases[] = {
        {"JPEG to JPEG", "export_exif.jpg", {}, false},
        {"a quarter turn", "export_exif.jpg", {.frame = rotate(90)}, false},
        {"a turn of 270.000001", "export_exif.jpg", {.frame = rotate(270.000001)}, false},
        {"a free turn", "export_exif.jpg", {.frame = rotate(45)}, true},
        {"a turn of 360", "export_exif.jpg", {.frame = rotate(360)}, true},
        {"a mirror", "export_exif.jpg", {.frame = [](auto& f) { f.Flip(CustomExportFlip::Horizontal); }}, false},
        {"a scale",
         "export_exif.jpg",
         {.frame =
              [](auto& f) {
                  f.Scale({0.5F, 0.5F});
              }},
         true},
        {"a crop",
         "export_exif.jpg",
         {.frame =
              [](auto& f) {
                  f.CropRect({10, 10, 20, 10});
              }},
         false},
        {"an edit with effects",
         "export_exif.jpg",
         {.options = [](auto& o) { o.EffectChainData(EditWithAnEffect()); }},
         true},
        {"an edit without effects",
         "export_exif.jpg",
         {.options = [](auto& o) { o.EffectChainData(rt::make<impl::CustomExportEffectChainData>()); }},
         false},
        {"alpha to JPEG: flattened", "export_rgba.png", {.options = output(CustomWICOutputFormat::Jpeg)}, true},
        {"alpha to PNG", "export_rgba.png", {}, false},
        {"alpha to PNG over an opaque background",
         "export_rgba.png",
         {.options =
              [](auto& o) {
                  o.BackgroundColor({255, 0, 0, 0});
              }},
         true},
        {"16-bit RGB to JPEG: both integer", "png_rgb16.png", {.options = output(CustomWICOutputFormat::Jpeg)}, false},
        {"sRGB asked of a frame without an sRGB context",
         "png_meta_icc.png",
         {.options = [](auto& o) { o.ColorProfileOption(CustomExportColorProfileOption::Srgb); }},
         true},
        {"JPEG to GIF, 8bppIndexed, automatic palette",
         "export_exif.jpg",
         {.options =
              [](auto& o) {
                  o.OutputFormat(CustomWICOutputFormat::Gif);
                  o.PixelFormat(CustomExportPixelFormat::Format8bppIndexed);
              }},
         false},
        {"JPEG to GIF, 8bppIndexed, a palette per frame",
         "export_exif.jpg",
         {.options =
              [](auto& o) {
                  o.OutputFormat(CustomWICOutputFormat::Gif);
                  o.PixelFormat(CustomExportPixelFormat::Format8bppIndexed);
                  o.OutputColorPalette(CustomExportColorPalette::PerFrame);
              }},
         true,
         true},
        {"GIF to GIF, all frames", "export_anim.gif", {}, false, false, 1},
        {"GIF to GIF, one frame: composed",
         "export_anim.gif",
         {.options =
              [](auto& o) { o.FrameIndex(rt::box_value(1u).as<::Windows::Foundation::IReference<std::uint32_t>>()); }},
         true,
         true,
         1},
        {"GIF to GIF, one raw frame",
         "export_anim.gif",
         {.options =
              [](auto& o) {
                  o.FrameIndex(rt::box_value(1u).as<::Windows::Foundation::IReference<std::uint32_t>>());
                  o.RawGifFrames(true);
              }},
         false,
         false,
         1},
        {"GIF to GIF, a disposal of its own",
         "export_anim.gif",
         {.options = [](auto& o) { o.GifFrameDisposalMethod(CustomGifFrameDisposalMethod::RestoreToBackground); }},
         true,
         true},
        {"GIF to GIF, a crop of no height",
         "export_anim.gif",
         {.frame =
              [](auto& f) {
                  f.CropRect({0, 0, 5, 0});
              }},
         true,
         true},
        {"GIF to PNG: composed", "export_anim.gif", {.options = output(CustomWICOutputFormat::Png)}, true},
        {"metadata only, a free turn and a scale",
         "export_exif.jpg",
         {.options = [](auto& o) { o.ModifyMetadataOnly(true); },
          .frame =
              [](auto& f) {
                  f.Rotation(45);
                  f.Scale({2, 2});
              }},
         false},
    };
    for (const Case& c : cases) {
        auto options = rt::make<impl::CustomExportOptions>().as<CustomExportOptions>();
        auto frame = rt::make<impl::CustomExportFrameOptions>().as<CustomExportFrameOptions>();
        c.setup.options(options);
        c.setup.frame(frame);
        const auto state = SetUpFrame(c.fixture, options, frame, c.frameIndex);
        EXPECT_EQ(state->ModifyPixels, c.modify) << c.name;
        EXPECT_EQ(state->UseIndexedPostProcessing, c.indexed) << c.name;
        EXPECT_TRUE(state->HasInputPixelFormatInfo && state->HasOutputPixelFormatInfo) << c.name;
    }
}

TEST(ExportFrameSetup, DeclaresThePixelFormat) {
    struct Case {
        const char* name;
        const char* fixture;
        Choices setup;
        WICPixelFormatGUID declared;
    };
    const Case cases[] = {
        {"JPEG to PNG: the input's format",
         "export_exif.jpg",
         {.options = [](auto& o) { o.OutputFormat(CustomWICOutputFormat::Png); }},
         GUID_WICPixelFormat24bppBGR},
        {"JPEG to PNG, transparency preferred",
         "export_exif.jpg",
         {.options =
              [](auto& o) {
                  o.OutputFormat(CustomWICOutputFormat::Png);
                  o.PreferPixelFormatWithTransparency(true);
              }},
         GUID_WICPixelFormat32bppBGRA},
        {"16-bit RGB PNG, transparency preferred",
         "png_rgb16.png",
         {.options = [](auto& o) { o.PreferPixelFormatWithTransparency(true); }},
         GUID_WICPixelFormat64bppRGBA},
        {"JPEG to JPEG, transparency preferred: JPEG has none",
         "export_exif.jpg",
         {.options = [](auto& o) { o.PreferPixelFormatWithTransparency(true); }},
         GUID_WICPixelFormat24bppBGR},
        {"an indexed GIF frame to PNG",
         "export_anim.gif",
         {.options = [](auto& o) { o.OutputFormat(CustomWICOutputFormat::Png); }},
         GUID_WICPixelFormat32bppBGRA},
        {"an explicit 8bppGray",
         "export_exif.jpg",
         {.options = [](auto& o) { o.PixelFormat(CustomExportPixelFormat::Format8bppGray); }},
         GUID_WICPixelFormat8bppGray},
        {"an explicit format past the list: 32bppBGRA",
         "export_rgba.png",
         {.options = [](auto& o) { o.PixelFormat(static_cast<CustomExportPixelFormat>(30)); }},
         GUID_WICPixelFormat32bppBGRA},
        {"CMYK to TIFF",
         "jpeg_cmyk.jpg",
         {.options = [](auto& o) { o.OutputFormat(CustomWICOutputFormat::Tiff); }},
         GUID_WICPixelFormat32bppCMYK},
        {"CMYK to TIFF with an edit: rendered as RGB of 16 bits",
         "jpeg_cmyk.jpg",
         {.options =
              [](auto& o) {
                  o.OutputFormat(CustomWICOutputFormat::Tiff);
                  o.EffectChainData(EditWithAnEffect());
              }},
         GUID_WICPixelFormat48bppRGB},
    };
    for (const Case& c : cases) {
        auto options = rt::make<impl::CustomExportOptions>().as<CustomExportOptions>();
        c.setup.options(options);
        // The format the frame encoder handed back for the one asked for.
        const auto state = SetUpFrame(c.fixture, options, rt::make<impl::CustomExportFrameOptions>());
        EXPECT_EQ(state->OutputPixelFormatInfo->PixelFormat(), c.declared) << c.name;
    }
}

TEST(ExportFrameSetup, SizesTheOutputAndRefusesMoreThan65536PixelsASide) {
    const auto scaled = [](float x, float y) {
        auto frame = rt::make<impl::CustomExportFrameOptions>().as<CustomExportFrameOptions>();
        frame.Scale({x, y});
        return frame;
    };
    const auto options = rt::make<impl::CustomExportOptions>().as<CustomExportOptions>();
    // jpeg_rgb_exif.jpg is 16 pixels square.
    EXPECT_EQ(SetUpFrame("jpeg_rgb_exif.jpg", options, scaled(4096, 1))->OutputRect,
              (::Windows::Foundation::Rect{0, 0, 65536, 16}));
    for (const auto& frame : {scaled(4375, 1), scaled(1, 4375), scaled(std::numeric_limits<float>::quiet_NaN(), 1)}) {
        const Failure failure = FailureOf([&] { (void)SetUpFrame("jpeg_rgb_exif.jpg", options, frame); });
        EXPECT_EQ(failure.code, E_INVALIDARG);
        EXPECT_EQ(failure.message, u"The output is too large");
    }
    auto turned = scaled(2, 1);
    turned.Rotation(90);
    turned.CropRect({3, 4, 5, 6});
    const auto state = SetUpFrame("export_exif.jpg", options, turned);  // 40 x 30
    EXPECT_EQ(state->FrameWidth, 40u);
    EXPECT_EQ(state->FrameHeight, 30u);
    EXPECT_EQ(state->OutputRect.Width, 5.0F);
    EXPECT_EQ(state->OutputRect.Height, 6.0F);
}

TEST(ExportFrameSetup, GifDisposalByOption) {
    struct Case {
        const char* name;
        const char* fixture;
        std::int32_t option;
        bool modifyMetadataOnly;
        std::uint32_t frameIndex;
        std::uint8_t disposal;
    };
    // gif_composition_2_3_1.gif: frame 1 restores to the background, frame 2 to the previous.
    const Case cases[] = {
        {"the input's", "gif_composition_2_3_1.gif", 0, false, 1, 2},
        {"the input's, metadata only", "gif_composition_2_3_1.gif", 2 - 1, true, 2, 3},
        {"leave in place", "gif_composition_2_3_1.gif", 1, false, 1, 1},
        {"restore to background", "gif_composition_2_3_1.gif", 2, false, 2, 2},
        {"a value past the list", "gif_composition_2_3_1.gif", 9, false, 2, 3},
        {"not from a GIF", "export_pages.tif", 0, false, 0, 1},
    };
    for (const Case& c : cases) {
        auto options = rt::make<impl::CustomExportOptions>().as<CustomExportOptions>();
        options.OutputFormat(CustomWICOutputFormat::Gif);
        options.ModifyMetadataOnly(c.modifyMetadataOnly);
        options.GifFrameDisposalMethod(static_cast<CustomGifFrameDisposalMethod>(c.option));
        const auto state = SetUpFrame(c.fixture, options, rt::make<impl::CustomExportFrameOptions>(), c.frameIndex);
        EXPECT_EQ(state->GifDisposalMethod, c.disposal) << c.name;
    }
    auto options = rt::make<impl::CustomExportOptions>().as<CustomExportOptions>();
    options.OutputFormat(CustomWICOutputFormat::Png);
    EXPECT_EQ(SetUpFrame("gif_composition_2_3_1.gif", options, rt::make<impl::CustomExportFrameOptions>(), 1)
                  ->GifDisposalMethod,
              0)
        << "not to a GIF";
}

}  // namespace
