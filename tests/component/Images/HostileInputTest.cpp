// Damaged and hostile files, loaded as both bitmap kinds and drawn: every failure carries the code
// the imaging layer gives for the same file, and nothing crashes.
#include <gtest/gtest.h>

#include <string>

#include "LoadSupport.h"

namespace {

using namespace images_test;

// The imaging layer on its own: the code of opening the file and its first frame as 32bppPBGRA,
// and the code of decoding all its pixels (S_OK when too large to try).
struct ImagingCodes {
    HRESULT open = S_OK;
    HRESULT pixels = S_OK;
};

ImagingCodes CodesOf(const std::vector<std::uint8_t>& bytes) {
    ImagingCodes codes;
    auto factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::com_ptr<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    const auto stream = wic_support::StreamOver(bytes);
    codes.open = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    if (rt::succeeded(codes.open)) codes.open = decoder->GetFrame(0, frame.put());
    if (rt::succeeded(codes.open)) codes.open = frame->GetSize(&width, &height);
    if (rt::succeeded(codes.open)) codes.open = factory->CreateFormatConverter(converter.put());
    if (rt::succeeded(codes.open))
        codes.open = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                           0.0, WICBitmapPaletteTypeCustom);
    if (rt::failed(codes.open) || std::uint64_t{width} * height > (1u << 24)) return codes;
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    codes.pixels = converter->CopyPixels(nullptr, width * 4, UINT(pixels.size()), pixels.data());
    return codes;
}

// A corner of at most 16 x 16 pixels drawn, so that absurd sizes allocate nothing large.
void DrawCorner(const CustomCanvasVirtualBitmap& bitmap) {
    const auto size = bitmap.Dimensions();
    auto device = DeviceWrapperImpl::From(bitmap.Device()).Device();
    auto target = ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device, float(std::min(size.Width, 16u)),
                                                                    float(std::min(size.Height, 16u)));
    auto session = target.CreateDrawingSession();
    session.DrawImage(bitmap.VirtualBitmap());
    session.Close();
    target.GetPixelColors();
}

TEST(HostileInput, FailuresCarryTheImagingCode) {
    const auto names = wic_support::HostileFixtureNames();
    ASSERT_GT(names.size(), 40u);
    for (const auto& name : names) {
        const auto bytes = wic_support::FixtureBytes(name.c_str());
        const auto expected = CodesOf(bytes);
        for (const bool force : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (force ? ", canvas bitmap" : ", virtual bitmap"));
            CustomCanvasVirtualBitmap bitmap{nullptr};
            const HRESULT load = CodeOf([&] { bitmap = Load(bytes, force); });
            if (rt::failed(expected.open)) {
                EXPECT_EQ(load, expected.open);
                continue;
            }
            if (rt::failed(load)) {
                EXPECT_EQ(load, expected.pixels);
                continue;
            }
            const HRESULT draw = CodeOf([&] { DrawCorner(bitmap); });
            if (rt::failed(draw)) {
                EXPECT_EQ(draw, expected.pixels);
            }
            bitmap.Close();
        }
    }
}

}  // namespace
