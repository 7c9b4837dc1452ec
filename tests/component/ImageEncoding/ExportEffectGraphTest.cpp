// The export graph of a frame against the same Win2D graph written by hand over the frame's
// pixels, drawn over the same region; and the size of an embedded thumbnail's graph.
#include <cmath>
#include <functional>

#include "ExportRenderSupport.h"
#include "WicSupport.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/Transform2DEffect.h"

namespace {

using namespace export_render;
using namespace ::Microsoft::Graphics::Canvas;
using namespace ::Microsoft::Graphics::Canvas::Effects;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Matrix3x2;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
using ImageInfo = OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand;

struct Input {
    rt::com_ptr<IWICImagingFactory> factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::com_ptr<IWICBitmapFrameDecode> frame;

    explicit Input(const char* fixture) {
        decoder = wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(fixture));
        frame = wic_support::FrameOf(decoder.get());
    }

    // The frame's pixels as a Win2D bitmap, made without the loader.
    CanvasBitmap Bitmap(const CanvasDevice& device) const {
        const auto pbgra = OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
            factory.get(), frame.get(), GUID_WICPixelFormat32bppPBGRA);
        UINT w = 0, h = 0;
        EXPECT_EQ(pbgra->GetSize(&w, &h), S_OK);
        const auto words = wic_support::PbgraPixels(pbgra.get());
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return CanvasBitmap::CreateFromBytes(device, bytes, std::int32_t(w), std::int32_t(h),
                                             DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                             CanvasAlphaMode::Premultiplied);
    }

    ICanvasImage Graph(const DeviceWrapper& device, const CustomExportOptions& options,
                       const CustomExportFrameOptions& frameOptions, bool outputAlpha) const {
        return Impl::LoadVirtualBitmapForExport(device, factory, frame, rt::com_ptr<IWICBitmapSource>(frame.get()),
                                                outputAlpha, ImageInfo::MakeBgra32PixelFormatInfo(),
                                                DirectXPixelFormat::B8G8R8A8UIntNormalized, options, frameOptions,
                                                false, nullptr, false, false);
    }
};

std::vector<std::uint8_t> Draw(const CanvasDevice& device, const ICanvasImage& image, const Rect& region,
                               std::optional<::Windows::UI::Color> under = std::nullopt) {
    CanvasRenderTarget target(device, std::ceil(region.Width), std::ceil(region.Height), 96,
                              DirectXPixelFormat::B8G8R8A8UIntNormalized, CanvasAlphaMode::Premultiplied);
    auto session = target.CreateDrawingSession();
    if (under) session.Clear(*under);
    session.DrawImage(image, -region.X, -region.Y);
    session.Close();
    const auto bytes = target.GetPixelBytes();
    return {bytes.begin(), bytes.end()};
}

ICanvasImage Transformed(const ICanvasImage& source, const Matrix3x2& m, EffectBorderMode border,
                         CanvasImageInterpolation interpolation) {
    Transform2DEffect effect;
    effect.Source(source);
    effect.TransformMatrix(m);
    effect.BorderMode(border);
    effect.InterpolationMode(interpolation);
    return effect;
}

ICanvasImage Cropped(const ICanvasImage& source, const Rect& rect) {
    CropEffect effect;
    effect.Source(source);
    effect.SourceRectangle(rect);
    effect.BorderMode(EffectBorderMode::Hard);
    return effect;
}

Matrix3x2 Rotation(double degrees) {
    const float c = float(std::cos(degrees * M_PI / 180)), s = float(std::sin(degrees * M_PI / 180));
    return {c, s, -s, c, 0, 0};  // clockwise on a y-down image
}

constexpr auto kHighQuality = CanvasImageInterpolation::HighQualityCubic;  // the export's default

struct GraphCase {
    const char* name;
    const char* fixture;
    std::function<void(const CustomExportOptions&, const CustomExportFrameOptions&)> set;
    std::function<ICanvasImage(const ICanvasImage& bitmap)> byHand;
    std::optional<::Windows::UI::Color> under;  // the background drawn under the hand-made graph
    int tolerance;
    bool outputAlpha = true;
};

TEST(ExportEffectGraph, MatchesTheSameGraphBuiltByHand) {
    const GraphCase cases[] = {
        {"crop", "export_render_photo.jpg",
         [](auto&, auto& f) {
             f.CropRect({5, 4, 10, 8});
         },
         [](auto& b) {
             return Cropped(b, {5, 4, 10, 8});
         },
         std::nullopt, 0},
        {"crop below a pixel is one pixel", "export_render_photo.jpg",
         [](auto&, auto& f) {
             f.CropRect({10, 20, 0.5f, 0.5f});
         },
         [](auto& b) {
             return Cropped(b, {10, 20, 1, 1});
         },
         std::nullopt, 0},
        {"quarter turn", "export_render_photo.jpg", [](auto&, auto& f) { f.Rotation(90); },
         [](auto& b) {
             return Transformed(b, {0, 1, -1, 0, 0, 0}, EffectBorderMode::Hard, kHighQuality);
         },
         std::nullopt, 0},
        {"quarter turn, then a crop measured from the turned frame's corner", "export_render_photo.jpg",
         [](auto&, auto& f) {
             f.Rotation(90);
             f.CropRect({2, 3, 20, 10});
         },
         [](auto& b) {
             return Cropped(Transformed(b, {0, 1, -1, 0, 0, 0}, EffectBorderMode::Hard, kHighQuality),
                            {2 - 30, 3, 20, 10});
         },
         std::nullopt, 0},
        {"scale", "export_render_photo.jpg",
         [](auto&, auto& f) {
             f.Scale({0.5f, 0.75f});
         },
         [](auto& b) {
             return Transformed(b, {0.5f, 0, 0, 0.75f, 0, 0}, EffectBorderMode::Hard, kHighQuality);
         },
         std::nullopt, 1},
        {"free turn: soft border, cropped to the turned bounds", "export_render_photo.jpg",
         [](auto&, auto& f) { f.Rotation(30); },
         [](auto& b) { return Transformed(b, Rotation(30), EffectBorderMode::Soft, kHighQuality); }, std::nullopt, 1},
        {"nearest-neighbour scale by option", "export_render_photo.jpg",
         [](auto& o, auto& f) {
             o.InterpolationMode(OrvinellComponent::ImageEncoding::CustomExportInterpolationMode::NearestNeighbor);
             f.Scale({2, 2});
         },
         [](auto& b) {
             return Transformed(b, {2, 0, 0, 2, 0, 0}, EffectBorderMode::Hard,
                                CanvasImageInterpolation::NearestNeighbor);
         },
         std::nullopt, 1},
        {"background under a frame with alpha", "export_render_alpha.png",
         [](auto& o, auto&) {
             o.BackgroundColor({255, 200, 40, 10});
         },
         [](auto& b) { return b; }, ::Windows::UI::Color{255, 200, 40, 10}, 1},
        {"a translucent background is kept for an output with alpha", "export_render_alpha.png",
         [](auto& o, auto&) {
             o.BackgroundColor({128, 255, 0, 0});
         },
         [](auto& b) { return b; }, ::Windows::UI::Color{128, 255, 0, 0}, 1},
        {"an output without alpha gets it opaque", "export_render_alpha.png",
         [](auto& o, auto&) {
             o.BackgroundColor({128, 255, 0, 0});
         },
         [](auto& b) { return b; }, ::Windows::UI::Color{255, 255, 0, 0}, 1, false},
        {"and black for a transparent one", "export_render_alpha.png", [](auto&, auto&) {}, [](auto& b) { return b; },
         ::Windows::UI::Color{255, 0, 0, 0}, 1, false},
        {"an opaque frame needs none", "export_render_photo.jpg", [](auto&, auto&) {}, [](auto& b) { return b; },
         std::nullopt, 0, false},
    };
    const auto device = CallerDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Input input(c.fixture);
        const auto options = Options();
        const auto frameOptions = FrameOptions();
        c.set(options, frameOptions);
        const auto graph = input.Graph(device, options, frameOptions, c.outputAlpha);
        ASSERT_TRUE(graph);
        const auto expected = c.byHand(input.Bitmap(device.Device()));
        const Rect bounds = graph.GetBounds(device.Device());
        const Rect handBounds = expected.GetBounds(device.Device());
        EXPECT_NEAR(bounds.X, handBounds.X, 1e-3);
        EXPECT_NEAR(bounds.Y, handBounds.Y, 1e-3);
        EXPECT_NEAR(bounds.Width, handBounds.Width, 1e-3);
        EXPECT_NEAR(bounds.Height, handBounds.Height, 1e-3);
        const auto ours = Draw(device.Device(), graph, bounds);
        const auto theirs = Draw(device.Device(), expected, bounds, c.under);
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(ExportEffectGraph, AThumbnailsLongerSideIsTheMaximumButNeverMoreThanTheFrames) {
    const struct {
        UINT width, height;
        std::uint32_t maxSize;
        float expectedWidth, expectedHeight;
    } cases[] = {
        {4000, 3000, 256, 256, 192}, {100, 50, 160, 100, 50}, {3000, 4000, 0, 120, 160},
        {10, 3000, 256, 1, 256},     {1, 3000, 256, 0, 0},  // round(0.085) = 0 wide: an empty image, which the writer
                                                            // leaves out
    };
    const auto device = CallerDevice();
    const auto factory = wic_support::Factory();
    for (const auto& c : cases) {
        const auto options = Options();
        options.EmbeddedThumbnailMaxSize(c.maxSize);
        const auto source = rt::make_self<PatternSource>(c.width, c.height);
        const auto graph = Impl::LoadVirtualBitmapForExport(
            device, factory, nullptr, rt::com_ptr<IWICBitmapSource>(source.get()), true,
            ImageInfo::MakeBgra32PixelFormatInfo(), DirectXPixelFormat::B8G8R8A8UIntNormalized, options, FrameOptions(),
            false, nullptr, false, true);
        const Rect bounds = graph.GetBounds(device.Device());
        EXPECT_NEAR(bounds.Width, c.expectedWidth, 1e-3) << c.width << "x" << c.height << " to " << c.maxSize;
        EXPECT_NEAR(bounds.Height, c.expectedHeight, 1e-3) << c.width << "x" << c.height << " to " << c.maxSize;
    }
}

}  // namespace
