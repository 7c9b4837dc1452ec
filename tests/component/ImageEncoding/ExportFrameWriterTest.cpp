// The Direct2D frame writer and the embedded-thumbnail writer over fixtures: what ImageMagick reads
// of the written frame against its own geometry of the input, a lost device answered by one retry
// on the software export device, and thumbnails for the first frame only.
#include <atomic>

#include "AwaitResult.h"
#include "ExportEdits.h"
#include "ExportRenderSupport.h"
#include "IndependentDecoder.h"
#include "WicSupport.h"
#include "component/ImageEncoding/ExportFrameWriter.h"
#include "component/ImageEncoding/ExportThumbnailWriter.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"

namespace {

using namespace export_render;

// A frame that hands everything to the encoder's own, except that it keeps the size of each
// thumbnail it is given and answers as told.
class ThumbnailRecorder : public rt::implements<ThumbnailRecorder, IWICBitmapFrameEncode> {
public:
    explicit ThumbnailRecorder(rt::com_ptr<IWICBitmapFrameEncode> inner) : m_inner(std::move(inner)) {}
    HRESULT Initialize(IPropertyBag2* bag) noexcept override { return m_inner->Initialize(bag); }
    HRESULT SetSize(UINT w, UINT h) noexcept override { return m_inner->SetSize(w, h); }
    HRESULT SetResolution(double x, double y) noexcept override { return m_inner->SetResolution(x, y); }
    HRESULT SetPixelFormat(WICPixelFormatGUID* f) noexcept override { return m_inner->SetPixelFormat(f); }
    HRESULT SetColorContexts(UINT n, IWICColorContext** c) noexcept override { return m_inner->SetColorContexts(n, c); }
    HRESULT SetPalette(IWICPalette* p) noexcept override { return m_inner->SetPalette(p); }
    HRESULT SetThumbnail(IWICBitmapSource* thumbnail) noexcept override {
        UINT w = 0, h = 0;
        if (thumbnail->GetSize(&w, &h) >= 0) sizes.emplace_back(w, h);
        return answer;
    }
    HRESULT WritePixels(UINT n, UINT stride, UINT size, BYTE* p) noexcept override {
        return m_inner->WritePixels(n, stride, size, p);
    }
    HRESULT WriteSource(IWICBitmapSource* s, WICRect* r) noexcept override { return m_inner->WriteSource(s, r); }
    HRESULT Commit() noexcept override { return m_inner->Commit(); }
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** w) noexcept override {
        return m_inner->GetMetadataQueryWriter(w);
    }

    std::vector<std::pair<UINT, UINT>> sizes;
    HRESULT answer = S_OK;

private:
    rt::com_ptr<IWICBitmapFrameEncode> m_inner;
};

struct Export {
    rt::com_ptr<IWICImagingFactory> factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapFrameDecode> input;
    encoder_test::Session session;
    rt::com_ptr<ThumbnailRecorder> frame;
    Impl::ExportState state = std::make_shared<Impl::ImageEncodingInternalState>();
    Impl::FrameState frameState = std::make_shared<Impl::ImageFrameEncodingInternalState>();
    CustomExportOptions options = Options();
    CustomExportFrameOptions frameOptions = FrameOptions();

    explicit Export(const char* fixture, const GUID& container = GUID_ContainerFormatPng,
                    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA)
        : session(container) {
        input = wic_support::FrameOf(wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(fixture)).get());
        EXPECT_EQ(session.frame->SetPixelFormat(&format), S_OK);
        frame = rt::make_self<ThumbnailRecorder>(session.frame);
    }

    ::Windows::Foundation::IAsyncAction Write(const DeviceWrapper& device) {
        return Impl::WriteImageFrameWithModifiedPixels(
            options, frameOptions, device, factory, input, rt::com_ptr<IWICBitmapSource>(input.get()),
            rt::com_ptr<IWICBitmapFrameEncode>(frame.get()), state, frameState);
    }
    encoder_test::Rgba Written() { return encoder_test::independentDecode(session.finish(), ".png"); }
};

encoder_test::Rgba MagickOf(const char* fixture, const std::string& operations) {
    const std::string path = std::string(FIXTURE_DIR) + "/" + fixture;
    encoder_test::Rgba image;
    const std::string size = encoder_test::run("convert '" + path + "' " + operations + " -format '%w %h' info:");
    EXPECT_EQ(std::sscanf(size.c_str(), "%u %u", &image.width, &image.height), 2);
    const std::string pixels = encoder_test::run("convert '" + path + "' " + operations + " -depth 8 rgba:-");
    image.pixels.assign(pixels.begin(), pixels.end());
    return image;
}

// Two decoders of one JPEG differ by a level or two.
constexpr int kDecoderTolerance = 3;

TEST(ExportFrameWriter, WritesTheFramesGeometryAsImageMagickDoesIt) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        const char* name;
        std::function<void(const CustomExportFrameOptions&)> set;
        const char* magick;
    } cases[] = {
        {"unchanged", [](auto&) {}, ""},
        {"crop",
         [](auto& f) {
             f.CropRect({5, 4, 10, 8});
         },
         "-crop 10x8+5+4 +repage"},
        {"quarter turn", [](auto& f) { f.Rotation(90); }, "-rotate 90"},
        {"mirror and half turn",
         [](auto& f) {
             f.Flip(OrvinellComponent::ImageEncoding::CustomExportFlip(1));
             f.Rotation(180);
         },
         "-flop -rotate 180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Export e("export_render_photo.jpg");
        c.set(e.frameOptions);
        AwaitAction(e.Write(CallerDevice()));
        const auto written = e.Written();
        const auto expected = MagickOf("export_render_photo.jpg", c.magick);
        ASSERT_EQ(written.width, expected.width);
        ASSERT_EQ(written.height, expected.height);
        EXPECT_LE(encoder_test::worstDifference(written, expected, true), kDecoderTolerance);
        EXPECT_TRUE(e.frame->sizes.empty());  // no thumbnail was asked for
    }
}

TEST(ExportFrameWriter, ALostDeviceIsReportedOnceAndTheFrameWrittenInSoftware) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    Export e("export_render_photo.jpg");
    e.options.EffectChainData(export_edits::EditWithAnEffect());
    const DeviceWrapper caller = CallerDevice();
    std::atomic<int> losses = 0;
    caller.Device().DeviceLost([&](auto&&...) { ++losses; });
    graphics::MarkDeviceRemoved(caller.Device());
    AwaitAction(e.Write(caller));
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(e.state->Device, ExportDevice(true));
    EXPECT_TRUE(e.state->AssetLoader);  // the edit's assets, loaded again for the new device
    EXPECT_FALSE(e.frameState->RetryWithSoftwareDevice);
    const auto expected = MagickOf("export_render_photo.jpg", "");
    EXPECT_LE(encoder_test::worstDifference(e.Written(), expected, true), kDecoderTolerance);
}

TEST(ExportFrameWriter, AnyOtherFailureEndsTheFrameWithItsCode) {
    Export e("export_render_photo.jpg");
    ASSERT_EQ(e.session.frame->SetSize(100, 100), S_OK);  // wider than what is written
    const DeviceWrapper caller = CallerDevice();
    EXPECT_EQ(CodeOf([&] { AwaitAction(e.Write(caller)); }), WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS);
    EXPECT_EQ(e.state->Device, caller);
}

TEST(ExportThumbnailWriter, OnlyTheFirstFrameGetsOneOfTheLimitedSize) {
    const struct {
        const char* name;
        std::uint32_t maxSize;
        std::uint32_t framesWritten;
        std::vector<std::pair<UINT, UINT>> expected;
    } cases[] = {
        {"limited", 16, 0, {{16, 12}}},
        {"never larger than the frame", 160, 0, {{40, 30}}},
        {"later frames", 16, 1, {}},
        {"none asked for", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Export e("export_render_photo.jpg");
        e.options.EmbeddedThumbnailMaxSize(c.maxSize);
        e.state->FramesWritten = c.framesWritten;
        AwaitAction(Impl::WriteImageFrameThumbnail(
            e.options, e.frameOptions, CallerDevice(), e.factory, e.input, rt::com_ptr<IWICBitmapSource>(e.input.get()),
            rt::com_ptr<IWICBitmapFrameEncode>(e.frame.get()), e.state, e.frameState, false));
        EXPECT_EQ(e.frame->sizes, c.expected);
        // Without a thumbnail to write the writer makes no device.
        EXPECT_EQ(bool(e.state->Device), !c.expected.empty());
    }
}

TEST(ExportThumbnailWriter, ARefusedThumbnailLeavesTheFrameToBeWritten) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    Export e("export_render_photo.jpg");
    e.options.EmbeddedThumbnailMaxSize(16);
    e.frame->answer = WINCODEC_ERR_UNSUPPORTEDOPERATION;
    AwaitAction(e.Write(CallerDevice()));
    EXPECT_EQ(e.frame->sizes.size(), 1u);
    EXPECT_LE(encoder_test::worstDifference(e.Written(), MagickOf("export_render_photo.jpg", ""), true),
              kDecoderTolerance);
}

TEST(ExportThumbnailWriter, ExiftoolReadsTheThumbnailOfAJpegExport) {
    if (!encoder_test::haveTool("exiftool") || !encoder_test::haveTool("identify"))
        GTEST_SKIP() << "exiftool or ImageMagick is not installed";
    // The encoder's own frame, so that the thumbnail reaches the file.
    Export e("export_render_photo.jpg", GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR);
    e.options.EmbeddedThumbnailMaxSize(16);
    e.frame = nullptr;
    AwaitAction(Impl::WriteImageFrameWithModifiedPixels(e.options, e.frameOptions, CallerDevice(), e.factory, e.input,
                                                        rt::com_ptr<IWICBitmapSource>(e.input.get()), e.session.frame,
                                                        e.state, e.frameState));
    const auto bytes = e.session.finish();
    EXPECT_EQ(encoder_test::runOnBytes(bytes, ".jpg", "exiftool -b -ThumbnailImage {} | identify -format '%w %h' -"),
              "16 12");
    EXPECT_EQ(encoder_test::runOnBytes(bytes, ".jpg", "identify -format '%w %h' {}"), "40 30");
}

TEST(ExportThumbnailWriter, ADeviceLostForTheThumbnailMovesTheFrameToSoftwareToo) {
    Export e("export_render_photo.jpg");
    e.options.EmbeddedThumbnailMaxSize(16);
    const DeviceWrapper caller = CallerDevice();
    std::atomic<int> losses = 0;
    caller.Device().DeviceLost([&](auto&&...) { ++losses; });
    graphics::MarkDeviceRemoved(caller.Device());
    AwaitAction(e.Write(caller));
    EXPECT_EQ(losses, 1);  // the frame's own write already had the software device
    EXPECT_EQ(e.state->Device, ExportDevice(true));
    EXPECT_EQ(e.frame->sizes, (std::vector<std::pair<UINT, UINT>>{{16, 12}}));  // the second attempt's
    EXPECT_EQ(e.Written().width, 40u);
}

}  // namespace
