// The indexed post-processing of rendered frames: palette choice, background colour in the
// palette, transparent index and GIF frame differencing, written by our encoders and read back
// by ImageMagick and exiftool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ExportWriterSupport.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/IndexedImageEncodingHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace export_support;
using Windows::UI::Color;

constexpr Color kClearWhite{0, 255, 255, 255};  // the export's default background
constexpr Color kOpaqueRed{255, 255, 0, 0};

rt::com_ptr<IWICPalette> Palette(IWICImagingFactory* factory, const std::vector<WICColor>& colors) {
    rt::com_ptr<IWICPalette> p;
    EXPECT_EQ(factory->CreatePalette(p.put()), S_OK);
    EXPECT_EQ(p->InitializeCustom(colors.data(), static_cast<UINT>(colors.size())), S_OK);
    return p;
}

// A frame as the read-back hands it on: a 32bppPBGRA bitmap.
rt::com_ptr<IWICBitmap> Rendered(IWICImagingFactory* factory, IWICBitmapSource* source) {
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(factory->CreateBitmapFromSource(converter.get(), WICBitmapCacheOnLoad, bitmap.put()), S_OK);
    return bitmap;
}

rt::com_ptr<IWICBitmap> Rendered(IWICImagingFactory* factory, UINT width, UINT height,
                                 std::vector<std::uint8_t> pbgra) {
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppPBGRA, width * 4,
                                              static_cast<UINT>(pbgra.size()), pbgra.data(), bitmap.put()),
              S_OK);
    return bitmap;
}

// The inputs of one call that a test varies.
struct Call {
    bool firstFrame = true;
    rt::com_ptr<IWICPalette> sharedPalette;
    std::vector<WICColor> sharedColors;
    bool sharedComputed = false;
    Color background = kClearWhite;
    std::int32_t paletteOption = 2;
    rt::com_ptr<IWICBitmapSource> previous;
};

IndexedPostProcessingResult PostProcess(EncodedFile& out, IWICBitmapDecoder* decoder, IWICBitmap* rendered,
                                        const rt::com_ptr<IWICBitmapFrameEncode>& frame,
                                        const WICPixelFormatGUID& format, const Call& call) {
    return PostProcessOutputForIndexedPixelFormat(
        rt::com_ptr<IWICImagingFactory>(out.factory()), call.firstFrame, rt::com_ptr<IWICBitmapDecoder>(decoder),
        wic_support::FrameOf(decoder), rt::com_ptr<IWICBitmap>(rendered), out.encoder(), frame, format,
        call.sharedPalette, call.sharedColors, call.sharedComputed, call.background, call.paletteOption, call.previous);
}

void Write(const rt::com_ptr<IWICBitmapFrameEncode>& frame, const IndexedPostProcessingResult& result) {
    ASSERT_TRUE(result.OutputSource);
    ASSERT_EQ(frame->WriteSource(result.OutputSource.get(), nullptr), S_OK);
    ASSERT_EQ(frame->Commit(), S_OK);
}

TEST(AddBackgroundColorToPalette, OnlyTheFirstClearEntryTakesTheColour) {
    const auto factory = wic_support::Factory();
    const rt::com_ptr<IWICImagingFactory> f(factory.get());
    const Color teal{0xFF, 0x00, 0x80, 0x80};
    const auto opaque = Palette(factory.get(), {0xFF000000, 0xFFFFFFFF});
    EXPECT_EQ(AddBackgroundColorToPalette(f, opaque, teal).get(), opaque.get());
    const auto empty = Palette(factory.get(), {});
    EXPECT_EQ(AddBackgroundColorToPalette(f, empty, teal).get(), empty.get());
    EXPECT_FALSE(AddBackgroundColorToPalette(f, Palette(factory.get(), {0xFF000000, 0x80FFFFFF}), teal));
    const auto twoClear = Palette(factory.get(), {0xFF000000, 0x00000000, 0x00FFFFFF});
    const auto changed = AddBackgroundColorToPalette(f, twoClear, teal);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed.get(), twoClear.get());
    EXPECT_EQ(OrvinellComponent::ImageInfoReadWriteCore::GetPaletteColors(changed.get()),
              (std::vector<WICColor>{0xFF000000, 0xFF008080, 0x00FFFFFF}));
    EXPECT_EQ(OrvinellComponent::ImageInfoReadWriteCore::GetPaletteColors(twoClear.get()),
              (std::vector<WICColor>{0xFF000000, 0x00000000, 0x00FFFFFF}));
    // A palette without colours yet cannot be read: no palette.
    rt::com_ptr<IWICPalette> uninitialised;
    ASSERT_EQ(factory->CreatePalette(uninitialised.put()), S_OK);
    EXPECT_FALSE(AddBackgroundColorToPalette(f, uninitialised, teal));
    EXPECT_FALSE(AddBackgroundColorToPalette(f, nullptr, teal));
}

// A picture of 1200 colours into each container's 8-bit indexed format with a palette made from
// its pixels: at most 256 colours, no transparency (the source has no palette of its own), and
// error diffusion keeps it close to the original.
TEST(IndexedPostProcessing, GeneratedPalettesForEveryIndexedContainer) {
    if (!writer_files::HaveTool("identify") || !writer_files::HaveTool("compare")) GTEST_SKIP() << "no ImageMagick";
    struct Case {
        GUID container;
        const char* extension;
    };
    const auto photo = ExportFixture("export_photo.png");
    writer_files::TempFile original(photo, ".png");
    for (const Case& c : {Case{GUID_ContainerFormatGif, ".gif"}, Case{GUID_ContainerFormatPng, ".png"},
                          Case{GUID_ContainerFormatTiff, ".tif"}, Case{GUID_ContainerFormatBmp, ".bmp"}}) {
        EncodedFile out(c.container, c.extension);
        const auto decoder = wic_support::DecoderOver(out.factory(), photo);
        const auto rendered = Rendered(out.factory(), wic_support::FrameOf(decoder.get()).get());
        const auto frame = out.NewFrame(GUID_WICPixelFormat8bppIndexed);
        const auto result = PostProcess(out, decoder.get(), rendered.get(), frame, GUID_WICPixelFormat8bppIndexed, {});
        EXPECT_FALSE(result.NewSharedPalette);
        Write(frame, result);
        out.Commit();
        EXPECT_EQ(out.Identify("%[type] %wx%h"), "Palette 40x30") << c.extension;
        EXPECT_LE(std::atoi(out.Identify("%k").c_str()), 256) << c.extension;
        const std::string rmse = writer_files::RunCommand("compare -alpha off -metric RMSE '" + out.file().path() +
                                                          "' '" + original.path() + "' null: 2>&1");
        const double normalised = std::atof(rmse.substr(rmse.find('(') + 1).c_str());
        EXPECT_LT(normalised, 0.03) << c.extension << ": " << rmse;
    }
}

// A GIF source frame with a transparent index (its left half) kept with palette option 1.
TEST(IndexedPostProcessing, KeptPaletteTakesTheBackgroundOrKeepsTheTransparentIndex) {
    if (!writer_files::HaveTool("exiftool") || !writer_files::HaveTool("identify")) GTEST_SKIP() << "no tools";
    const auto gif = ExportFixture("export_transparent.gif");
    struct Case {
        Color background;
        const char* transparency;  // exiftool's TransparentColor, empty when there is none
        const char* leftPixel;     // ImageMagick's reading of pixel (0, 0)
    };
    const Case cases[] = {
        {kClearWhite, "1", "0 0"},
        // The clear entry becomes the red the background was drawn in; no entry is clear then.
        {kOpaqueRed, "", "255 1"},
    };
    for (const Case& c : cases) {
        EncodedFile out(GUID_ContainerFormatGif, ".gif");
        const auto decoder = wic_support::DecoderOver(out.factory(), gif);
        // Rendered over the background, as the export graph draws it.
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                if (x >= 8)
                    pixels.insert(pixels.end(), {0, 255, 0, 255});
                else if (c.background.A)
                    pixels.insert(pixels.end(), {0, 0, 255, 255});
                else
                    pixels.insert(pixels.end(), {0, 0, 0, 0});
            }
        const auto rendered = Rendered(out.factory(), 16, 8, pixels);
        const auto frame = out.NewFrame(GUID_WICPixelFormat8bppIndexed);
        Call call;
        call.background = c.background;
        call.paletteOption = 1;
        Write(frame, PostProcess(out, decoder.get(), rendered.get(), frame, GUID_WICPixelFormat8bppIndexed, call));
        out.Commit();
        EXPECT_EQ(out.file().exif("-TransparentColor"), std::string(c.transparency) + (*c.transparency ? "\n" : ""))
            << int(c.background.A);
        EXPECT_EQ(out.Identify("%[fx:int(255*p{0,0}.r)] %[fx:p{0,0}.a]"), c.leftPixel) << int(c.background.A);
        EXPECT_EQ(out.Identify("%[fx:int(255*p{12,3}.g)]"), "255");
    }
}

// A palette with a clear entry at 4 bits a pixel: each clear pixel's index in its own nibble.
TEST(IndexedPostProcessing, ClearPixelsOfAFourBitFrameTakeTheTransparentIndex) {
    EncodedFile out(GUID_ContainerFormatPng, ".png");
    const auto decoder = wic_support::DecoderOver(out.factory(), ExportFixture("export_transparent.gif"));
    // clear, green, clear / green, clear, green
    const auto rendered = Rendered(
        out.factory(), 3, 2, {0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255});
    const auto frame = out.NewFrame(GUID_WICPixelFormat4bppIndexed);
    Call call;
    call.paletteOption = 1;
    const auto result = PostProcess(out, decoder.get(), rendered.get(), frame, GUID_WICPixelFormat4bppIndexed, call);
    ASSERT_TRUE(result.OutputSource);
    std::vector<std::uint8_t> bytes(4, 0xEE);
    ASSERT_EQ(result.OutputSource->CopyPixels(nullptr, 2, 4, bytes.data()), S_OK);
    // The GIF's palette is lime, then the clear entry 1.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x10, 0x10, 0x01, 0x00}));
    EXPECT_EQ(result.FullColorFrame.get(), static_cast<IWICBitmapSource*>(rendered.get()));
}

// Three frames of an animation, the second the same as the first, the third changed in a 3 x 2
// area: with a shared palette made from the first frame, the later frames are cut to what
// changed, the unchanged one to its bottom-right pixel.
TEST(IndexedPostProcessing, AnimationFramesAreCutToWhatChanged) {
    if (!writer_files::HaveTool("identify")) GTEST_SKIP() << "no ImageMagick";
    const auto anim = ExportFixture("export_anim.gif");
    EncodedFile out(GUID_ContainerFormatGif, ".gif");
    const auto decoder = wic_support::DecoderOver(out.factory(), anim);
    Call call;
    call.paletteOption = 3;
    std::vector<bool> shared;
    for (UINT i = 0; i < 3; ++i) {
        const auto rendered = Rendered(out.factory(), wic_support::FrameOf(decoder.get(), i).get());
        const auto frame = out.NewFrame(GUID_WICPixelFormat8bppIndexed);
        const auto result = PostProcessOutputForIndexedPixelFormat(
            rt::com_ptr<IWICImagingFactory>(out.factory()), call.firstFrame, decoder,
            wic_support::FrameOf(decoder.get(), i), rendered, out.encoder(), frame, GUID_WICPixelFormat8bppIndexed,
            call.sharedPalette, call.sharedColors, call.sharedComputed, call.background, call.paletteOption,
            call.previous);
        shared.push_back(result.NewSharedPalette != nullptr);
        if (result.NewSharedPalette) {
            call.sharedPalette = result.NewSharedPalette;
            call.sharedColors =
                OrvinellComponent::ImageInfoReadWriteCore::GetPaletteColors(result.NewSharedPalette.get());
            call.sharedComputed = true;
        }
        call.previous = result.FullColorFrame;
        call.firstFrame = false;
        Write(frame, result);
    }
    out.Commit();
    EXPECT_EQ(shared, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(out.Identify("%wx%h%X%Y "), "20x16+0+0 1x1+19+15 3x2+12+9 ");
    // The shared palette is the container's: no frame carries one of its own.
    const auto written = wic_support::DecoderOver(out.factory(), out.file().bytes());
    for (UINT i = 0; i < 3; ++i) {
        const auto reader = wic_support::FrameOf(written.get(), i);
        rt::com_ptr<IWICMetadataQueryReader> query;
        ASSERT_EQ(reader->GetMetadataQueryReader(query.put()), S_OK);
        PROPVARIANT local{};
        ASSERT_EQ(query->GetMetadataByName(u"/imgdesc/LocalColorTableFlag", &local), S_OK);
        EXPECT_EQ(local.vt, VT_BOOL);
        EXPECT_FALSE(local.boolVal) << i;
    }
    // The third frame shows red where the fixture drew it.
    EXPECT_EQ(out.Identify("%[fx:int(255*p{0,0}.r)]:%[fx:int(255*p{0,0}.b)] "), "0:255 0:255 255:0 ");
}

}  // namespace

namespace {

using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

// Read back into the WIC format of the target's pixel format and alpha mode, row for row; the
// target is closed afterwards.
TEST(RenderTargetReadBack, PixelsComeBackInTheMatchingWicFormat) {
    const auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(true);
    struct Case {
        DirectXPixelFormat format;
        CanvasAlphaMode alpha;
        WICPixelFormatGUID expected;
    };
    const Case cases[] = {
        {DirectXPixelFormat::B8G8R8A8UIntNormalized, CanvasAlphaMode::Premultiplied, GUID_WICPixelFormat32bppPBGRA},
        {DirectXPixelFormat::B8G8R8A8UIntNormalized, CanvasAlphaMode::Ignore, GUID_WICPixelFormat32bppBGRA},
        {DirectXPixelFormat::R16G16B16A16Float, CanvasAlphaMode::Premultiplied, GUID_WICPixelFormat64bppPRGBAHalf},
        {DirectXPixelFormat::R32G32B32A32Float, CanvasAlphaMode::Premultiplied, GUID_WICPixelFormat128bppPRGBAFloat},
    };
    for (const Case& c : cases) {
        CanvasRenderTarget target(device, 3.0f, 2.0f, 96.0f, c.format, c.alpha);
        const auto initial = target.GetPixelBytes();
        std::vector<std::uint8_t> pixels(initial.begin(), initial.end());
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
        target.SetPixelBytes(pixels);
        const auto bitmap = CreateWicBitmapFromRenderTarget(wic_support::Factory(), target);
        WICPixelFormatGUID format{};
        ASSERT_EQ(bitmap->GetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, c.expected) << static_cast<int>(c.format);
        UINT width = 0, height = 0;
        ASSERT_EQ(bitmap->GetSize(&width, &height), S_OK);
        EXPECT_EQ(width * 10 + height, 32u);
        std::vector<std::uint8_t> back(pixels.size());
        ASSERT_EQ(bitmap->CopyPixels(nullptr, static_cast<UINT>(pixels.size() / 2), static_cast<UINT>(back.size()),
                                     back.data()),
                  S_OK);
        EXPECT_EQ(back, pixels) << static_cast<int>(c.format);
        EXPECT_NE(CodeOf([&] { (void)target.SizeInPixels(); }), S_OK);  // closed
    }
}

}  // namespace

namespace {

// The frame's export graph drawn into a render target of its bounds: empty bounds give no
// target, a fraction of a pixel a target one pixel wide, an unscaled frame its own pixels.
TEST(RenderImageToRenderTarget, TargetsTakeTheImageBoundsAtLeastOnePixel) {
    const auto factory = wic_support::Factory();
    const rt::com_ptr<IWICImagingFactory> f(factory.get());
    const auto decoder = wic_support::DecoderOver(factory.get(), ExportFixture("export_photo.png"));
    const auto frame = wic_support::FrameOf(decoder.get());
    const rt::com_ptr<IWICBitmapSource> source(frame.get());
    const auto device = OrvinellComponent::Win2DCore::implementation::DeviceWrapper::GetOrCreate(
        OrvinellComponent::Win2DCore::implementation::DeviceWrapper::kExportDeviceKey, true);
    const auto options = rt::make<OrvinellComponent::ImageEncoding::implementation::CustomExportOptions>();
    struct Case {
        float scaleX;
        std::uint32_t width;  // 0: no target
    };
    for (const Case& c : {Case{1.0f, 40}, Case{0.015f, 1}, Case{0.01f, 0}}) {
        const auto frameOptions =
            rt::make<OrvinellComponent::ImageEncoding::implementation::CustomExportFrameOptions>();
        frameOptions.Scale({c.scaleX, 1.0f});
        const auto target = RenderImageToRenderTarget(
            device, f, frame, source,
            OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo(),
            DirectXPixelFormat::B8G8R8A8UIntNormalized, options, frameOptions, true, nullptr, false);
        if (c.width == 0) {
            EXPECT_FALSE(target) << c.scaleX;
            continue;
        }
        ASSERT_TRUE(target) << c.scaleX;
        EXPECT_EQ(target.SizeInPixels().Width, c.width) << c.scaleX;
        EXPECT_EQ(target.SizeInPixels().Height, 30u) << c.scaleX;
        if (c.scaleX == 1.0f) {
            const auto bitmap = CreateWicBitmapFromRenderTarget(f, target);
            EXPECT_EQ(wic_support::PbgraPixels(bitmap.get()),
                      wic_support::PbgraPixels(Rendered(factory.get(), source.get()).get()));
        }
    }
}

}  // namespace
