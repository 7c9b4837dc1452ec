// WIC's Direct2D image encoder: a Win2D graph written into encoder frames, read back by
// ImageMagick and held to the CPU renderer's own pixels of the same graph.
#include <cmath>
#include <cstdlib>

#include "CanvasTestUtil.h"
#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/Direct2D.h"
#include "platform/graphics/GaussianBlurEffect.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/imaging/wicapi/IWICImageEncoder.h"
#include "tests/platform/imaging/encoders/IndependentDecoder.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;
using gfx::render::DxgiFormat;

template <typename T>
rt::com_ptr<T> Native(const rt::IInspectable& object, const CanvasDevice& device = nullptr) {
    rt::com_ptr<graphics::ICanvasResourceWrapperNative> wrapper;
    rt::check_hresult(object.abi()->QueryInterface(graphics::ICanvasResourceWrapperNative::iid, wrapper.put_void()));
    rt::com_ptr<T> resource;
    rt::check_hresult(wrapper->GetNativeResource(
        static_cast<graphics::ABICanvasDevice*>(rt::get_abi(ICanvasDevice(device))), 0, T::iid, resource.put_void()));
    return resource;
}

rt::com_ptr<IWICImageEncoder> EncoderFor(const CanvasDevice& device) {
    rt::com_ptr<IWICImagingFactory2> factory;
    rt::check_hresult(encoder_test::factory()->QueryInterface(IWICImagingFactory2::iid, factory.put_void()));
    rt::com_ptr<IWICImageEncoder> encoder;
    rt::check_hresult(factory->CreateImageEncoder(Native<graphics::ID2D1Device>(device).get(), encoder.put()));
    return encoder;
}

// A 40 x 24 opaque gradient, blurred with a soft border, so its bounds reach past the bitmap and
// its edges fade out.
GaussianBlurEffect BlurredGradient(const CanvasDevice& device) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) pixels.push_back({x / 39.0f, y / 23.0f, 0.5f, 1});
    GaussianBlurEffect blur;
    blur.Source(FloatBitmap(device, 40, 24, pixels));
    blur.BlurAmount(1.5f);
    return blur;
}

// ImageMagick's straight 8-bit RGBA of a written file against the renderer's premultiplied
// B8G8R8A8 of the same region, compared premultiplied.
void ExpectSamePixels(const encoder_test::Rgba& decoded, const std::vector<std::uint8_t>& bgra, int tolerance) {
    ASSERT_EQ(decoded.pixels.size(), bgra.size());
    int worst = 0;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const int a = decoded.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int premultiplied = int(std::lround(decoded.pixels[i + c] * a / 255.0));
            worst = std::max(worst, std::abs(premultiplied - int(bgra[i + 2 - c])));
        }
        worst = std::max(worst, std::abs(a - int(bgra[i + 3])));
    }
    EXPECT_LE(worst, tolerance);
}

// WIC reads float pixels as linear (scRGB) light, so their integer forms are sRGB-encoded: the
// renderer's floats as the platform's documented sRGB curve turns them into premultiplied bytes.
std::vector<std::uint8_t> SrgbEncodedBgra(const std::vector<Pixel>& linear) {
    const auto encode = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    };
    std::vector<std::uint8_t> bytes;
    for (const Pixel& p : linear) {
        const float a = p.a;
        const float rgb[3] = {p.r, p.g, p.b};
        std::uint8_t bgr[3] = {};
        for (int c = 0; c < 3; ++c) bgr[2 - c] = std::uint8_t(std::lround(a > 0 ? encode(rgb[c] / a) * a * 255 : 0));
        bytes.insert(bytes.end(), {bgr[0], bgr[1], bgr[2], std::uint8_t(std::lround(a * 255))});
    }
    return bytes;
}

struct WriteCase {
    const char* name;
    GUID container;
    const char* extension;
    rt::guid frameFormat;
    std::uint32_t dxgiFormat;
    bool wholeBounds;  // else a part from inside the image
    bool linear;       // float pixels, which WIC takes as linear light
    int tolerance;
};

TEST(ImageEncoder, WritesTheGraphAsTheRendererDrawsIt) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const WriteCase cases[] = {
        {"png8", GUID_ContainerFormatPng, ".png", GUID_WICPixelFormat32bppBGRA, 87, true, false, 1},
        {"png8-part", GUID_ContainerFormatPng, ".png", GUID_WICPixelFormat32bppBGRA, 87, false, false, 1},
        {"png16-from-unorm16", GUID_ContainerFormatPng, ".png", GUID_WICPixelFormat64bppRGBA, 11, true, false, 1},
        {"png16-from-half", GUID_ContainerFormatPng, ".png", GUID_WICPixelFormat64bppRGBA, 10, true, true, 2},
        {"png8-from-float", GUID_ContainerFormatPng, ".png", GUID_WICPixelFormat32bppBGRA, 2, false, true, 2},
        {"jpeg", GUID_ContainerFormatJpeg, ".jpg", GUID_WICPixelFormat24bppBGR, 87, false, false, 12},
    };
    auto device = Device();
    auto blur = BlurredGradient(device);
    const Rect bounds = blur.GetBounds(device);
    ASSERT_LT(bounds.X, 0.0f);  // the soft border's reach
    auto encoder = EncoderFor(device);
    auto image = Native<graphics::ID2D1Image>(blur, device);
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        WICImageParameters p{{c.dxgiFormat, graphics::D2D1_ALPHA_MODE::PREMULTIPLIED},
                             96,
                             96,
                             bounds.Y,
                             bounds.X,
                             std::uint32_t(bounds.Width),
                             std::uint32_t(bounds.Height)};
        if (!c.wholeBounds) p = {p.PixelFormat, 96, 96, 3, 5, 17, 9};
        encoder_test::Session s(c.container);
        WICPixelFormatGUID format = c.frameFormat;
        ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        ASSERT_EQ(encoder->WriteFrame(image.get(), s.frame.get(), &p), S_OK);
        const auto decoded = encoder_test::independentDecode(s.finish(), c.extension);
        ASSERT_EQ(decoded.width, p.PixelWidth);
        ASSERT_EQ(decoded.height, p.PixelHeight);
        const gfx::render::RectI region{std::int32_t(p.Left), std::int32_t(p.Top),
                                        std::int32_t(p.Left) + std::int32_t(p.PixelWidth),
                                        std::int32_t(p.Top) + std::int32_t(p.PixelHeight)};
        auto& rendered = *graphics::RenderImageOf(rt::IUnknown(blur));
        const auto expected = c.linear ? SrgbEncodedBgra(gfx::render::readColors(rendered, region))
                                       : gfx::render::readPixels(rendered, region, DxgiFormat::B8G8R8A8UNorm);
        ExpectSamePixels(decoded, expected, c.tolerance);
    }
}

TEST(ImageEncoder, WithoutParametersWritesTheWholeBoundsInTheFramesNegotiatedFormat) {
    if (!encoder_test::haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    auto device = Device();
    auto blur = BlurredGradient(device);
    const Rect bounds = blur.GetBounds(device);
    encoder_test::Session s(GUID_ContainerFormatPng);  // no pixel format: the frame takes the source's nearest
    ASSERT_EQ(EncoderFor(device)->WriteFrame(Native<graphics::ID2D1Image>(blur, device).get(), s.frame.get(), nullptr),
              S_OK);
    const auto decoded = encoder_test::independentDecode(s.finish(), ".png");
    EXPECT_EQ(decoded.width, std::uint32_t(bounds.Width));
    EXPECT_EQ(decoded.height, std::uint32_t(bounds.Height));
}

TEST(ImageEncoder, DpiScalesTheImageAndBecomesTheFramesResolution) {
    if (!encoder_test::haveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    auto device = Device();
    auto solid = SolidBitmap(device, 10, 6, {0.0f, 0.5f, 1.0f, 1.0f});
    const WICImageParameters p{{87, graphics::D2D1_ALPHA_MODE::PREMULTIPLIED}, 192, 192, 0, 0, 20, 12};
    encoder_test::Session s(GUID_ContainerFormatPng);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    ASSERT_EQ(EncoderFor(device)->WriteFrame(Native<graphics::ID2D1Image>(solid, device).get(), s.frame.get(), &p),
              S_OK);
    const auto bytes = s.finish();
    const auto decoded = encoder_test::independentDecode(bytes, ".png");
    ASSERT_EQ(decoded.pixels.size(), 20u * 12u * 4u);
    // Inside the doubled image; only its last row and column blend with the transparent border.
    const std::size_t inside = (std::size_t(10) * 20 + 18) * 4;
    EXPECT_EQ(decoded.pixels[inside + 1], 128);
    EXPECT_EQ(decoded.pixels[inside + 2], 255);
    EXPECT_EQ(decoded.pixels[inside + 3], 255);
    const std::string dpi = encoder_test::runOnBytes(bytes, ".png", "identify -units PixelsPerInch -format '%x' {}");
    EXPECT_NEAR(std::atof(dpi.c_str()), 192.0, 0.1) << dpi;
}

TEST(ImageEncoder, RefusesBadParametersAndReportsALostDevice) {
    auto device = Device();
    auto solid = SolidBitmap(device, 4, 4, {1, 0, 0, 1});
    auto image = Native<graphics::ID2D1Image>(solid, device);
    auto encoder = EncoderFor(device);
    const WICImageParameters good{{87, graphics::D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, 0, 0, 4, 4};
    const auto with = [&](auto change) {
        WICImageParameters p = good;
        change(p);
        return p;
    };
    const struct {
        const char* name;
        WICImageParameters parameters;
        HRESULT expected;
    } cases[] = {
        {"zero width", with([](auto& p) { p.PixelWidth = 0; }), E_INVALIDARG},
        {"zero dpi", with([](auto& p) { p.DpiY = 0; }), E_INVALIDARG},
        {"nan left", with([](auto& p) { p.Left = std::nanf(""); }), E_INVALIDARG},
        {"top past int32", with([](auto& p) { p.Top = 3e9f; }), E_INVALIDARG},
        {"format the device lacks", with([](auto& p) { p.PixelFormat.format = 28; }),
         WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
        {"unknown format", with([](auto& p) { p.PixelFormat.format = 99; }), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
        {"bad alpha mode", with([](auto& p) { p.PixelFormat.alphaMode = graphics::D2D1_ALPHA_MODE(7); }), E_INVALIDARG},
    };
    for (const auto& c : cases) {
        encoder_test::Session s(GUID_ContainerFormatPng);
        EXPECT_EQ(encoder->WriteFrame(image.get(), s.frame.get(), &c.parameters), c.expected) << c.name;
    }
    encoder_test::Session s(GUID_ContainerFormatPng);
    EXPECT_EQ(encoder->WriteFrame(nullptr, s.frame.get(), &good), E_INVALIDARG);
    EXPECT_EQ(encoder->WriteFrame(image.get(), nullptr, &good), E_INVALIDARG);
    // The frame's own answer comes back: these codecs keep no thumbnails.
    EXPECT_EQ(encoder->WriteFrameThumbnail(image.get(), s.frame.get(), &good), WINCODEC_ERR_UNSUPPORTEDOPERATION);

    rt::com_ptr<IWICImagingFactory2> factory;
    ASSERT_EQ(encoder_test::factory()->QueryInterface(IWICImagingFactory2::iid, factory.put_void()), S_OK);
    rt::com_ptr<IWICImageEncoder> none;
    EXPECT_EQ(factory->CreateImageEncoder(nullptr, none.put()), E_INVALIDARG);

    graphics::MarkDeviceRemoved(device);
    const HRESULT lost = encoder->WriteFrame(image.get(), s.frame.get(), &good);
    EXPECT_EQ(lost, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(device.IsDeviceLost(lost));
}

}  // namespace
