// Encode, then decode with our own decoders: PNG gives back every byte, JPEG stays close.
#include <cmath>
#include <fstream>
#include <string>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"
#include "platform/imaging/transform/Half.h"

namespace {

using namespace encoder_test;

struct Case {
    const char* name;
    const GUID* container;
    const rt::guid* format;
    int tolerance;                   // per byte; 0 for lossless
    bool paletteAlpha = true;        // the container keeps a palette's alpha
    const char16_t* flag = nullptr;  // a VT_BOOL option set
    // What the decoder reports instead, with the first and third channels swapped.
    const rt::guid* swapped = nullptr;
};

constexpr const char16_t* kV5 = u"EnableV5Header32bppBGRA";
constexpr const char16_t* kLossless = u"Lossless";

const Case kCases[] = {
    {"PngBlackWhite", &GUID_ContainerFormatPng, &GUID_WICPixelFormatBlackWhite, 0},
    {"PngGray2", &GUID_ContainerFormatPng, &GUID_WICPixelFormat2bppGray, 0},
    {"PngGray4", &GUID_ContainerFormatPng, &GUID_WICPixelFormat4bppGray, 0},
    {"PngGray8", &GUID_ContainerFormatPng, &GUID_WICPixelFormat8bppGray, 0},
    {"PngGray16", &GUID_ContainerFormatPng, &GUID_WICPixelFormat16bppGray, 0},
    {"PngIndexed1", &GUID_ContainerFormatPng, &GUID_WICPixelFormat1bppIndexed, 0},
    {"PngIndexed2", &GUID_ContainerFormatPng, &GUID_WICPixelFormat2bppIndexed, 0},
    {"PngIndexed4", &GUID_ContainerFormatPng, &GUID_WICPixelFormat4bppIndexed, 0},
    {"PngIndexed8", &GUID_ContainerFormatPng, &GUID_WICPixelFormat8bppIndexed, 0},
    {"PngBgr24", &GUID_ContainerFormatPng, &GUID_WICPixelFormat24bppBGR, 0},
    {"PngBgra32", &GUID_ContainerFormatPng, &GUID_WICPixelFormat32bppBGRA, 0},
    {"PngRgb48", &GUID_ContainerFormatPng, &GUID_WICPixelFormat48bppRGB, 0},
    {"PngRgba64", &GUID_ContainerFormatPng, &GUID_WICPixelFormat64bppRGBA, 0},
    {"BmpIndexed1", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat1bppIndexed, 0, false},
    {"BmpIndexed4", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat4bppIndexed, 0, false},
    {"BmpIndexed8", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat8bppIndexed, 0, false},
    {"BmpBgr555", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat16bppBGR555, 0},
    {"BmpBgr565", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat16bppBGR565, 0},
    {"BmpBgr24", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat24bppBGR, 0},
    {"BmpBgr32", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppBGR, 0},
    {"BmpBgra32V5", &GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppBGRA, 0, true, kV5},
    {"TiffBlackWhite", &GUID_ContainerFormatTiff, &GUID_WICPixelFormatBlackWhite, 0},
    {"TiffGray2", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat2bppGray, 0},
    {"TiffGray4", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat4bppGray, 0},
    {"TiffGray8", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat8bppGray, 0},
    {"TiffGray16", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat16bppGray, 0},
    {"TiffGrayFloat", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppGrayFloat, 0},
    {"TiffIndexed1", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat1bppIndexed, 0, false},
    {"TiffIndexed2", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat2bppIndexed, 0, false},
    {"TiffIndexed4", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat4bppIndexed, 0, false},
    {"TiffIndexed8", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat8bppIndexed, 0, false},
    {"TiffBgr24", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat24bppBGR, 0, true, nullptr,
     &GUID_WICPixelFormat24bppRGB},
    {"TiffRgb24", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat24bppRGB, 0},
    {"TiffBgra32", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppBGRA, 0, true, nullptr,
     &GUID_WICPixelFormat32bppRGBA},
    {"TiffPbgra32", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppPBGRA, 0, true, nullptr,
     &GUID_WICPixelFormat32bppPRGBA},
    {"TiffRgba32", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppRGBA, 0},
    {"TiffPrgba32", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppPRGBA, 0},
    {"TiffRgb48", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat48bppRGB, 0},
    {"TiffRgba64", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat64bppRGBA, 0},
    {"TiffPrgba64", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat64bppPRGBA, 0},
    {"TiffRgb96Float", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat96bppRGBFloat, 0},
    {"TiffRgba128Float", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat128bppRGBAFloat, 0},
    {"TiffPrgba128Float", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat128bppPRGBAFloat, 0},
    {"TiffCmyk32", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppCMYK, 0},
    {"TiffCmyka40", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat40bppCMYKAlpha, 0},
    {"TiffCmyk64", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat64bppCMYK, 0},
    {"TiffCmyka80", &GUID_ContainerFormatTiff, &GUID_WICPixelFormat80bppCMYKAlpha, 0},
    {"GifIndexed8", &GUID_ContainerFormatGif, &GUID_WICPixelFormat8bppIndexed, 0, false},
    {"JxrGray8", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat8bppGray, 0, true, kLossless},
    {"JxrGray16", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat16bppGray, 0, true, kLossless},
    {"JxrBgr24", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat24bppBGR, 0, true, kLossless},
    {"JxrBgra32", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppBGRA, 0, true, kLossless},
    {"JxrPbgra32", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppPBGRA, 0, true, kLossless},
    {"JxrRgba64", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBA, 0, true, kLossless},
    {"JxrRgb48", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat48bppRGB, 0, true, kLossless},
    {"JxrCmyk32", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppCMYK, 0, true, kLossless},
    {"JxrCmyk64", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppCMYK, 0, true, kLossless},
    {"JxrGrayHalf", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat16bppGrayHalf, 0, true, kLossless},
    {"JxrGrayFloat", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppGrayFloat, 0, true, kLossless},
    {"JxrRgb48Half", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat48bppRGBHalf, 0, true, kLossless},
    {"JxrRgb64Half", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBHalf, 0, true, kLossless},
    {"JxrRgba64Half", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBAHalf, 0, true, kLossless},
    {"JxrRgb96Float", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat96bppRGBFloat, 0, true, kLossless},
    {"JxrRgb128Float", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat128bppRGBFloat, 0, true, kLossless},
    {"JxrRgba128Float", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat128bppRGBAFloat, 0, true, kLossless},
    {"JxrPrgba128Float", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat128bppPRGBAFloat, 0, true, kLossless},
    {"JxrGrayFixed16", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat16bppGrayFixedPoint, 0, true, kLossless},
    {"JxrRgb48Fixed", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat48bppRGBFixedPoint, 0, true, kLossless},
    {"JxrRgb64Fixed", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBFixedPoint, 0, true, kLossless},
    {"JxrRgba64Fixed", &GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBAFixedPoint, 0, true, kLossless},
    {"JpegGray8", &GUID_ContainerFormatJpeg, &GUID_WICPixelFormat8bppGray, 6},
    {"JpegBgr24", &GUID_ContainerFormatJpeg, &GUID_WICPixelFormat24bppBGR, 8},
    {"JpegCmyk32", &GUID_ContainerFormatJpeg, &GUID_WICPixelFormat32bppCMYK, 6},
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Colour no greater than alpha, as premultiplied pixels are.
void premultiply(Image& image, const imaging::PixelFormatFacts& facts) {
    const std::size_t channel = facts.bitsPerPixel / facts.channelCount / 8, pixel = facts.bitsPerPixel / 8;
    for (std::size_t p = 0; p + pixel <= image.pixels.size(); p += pixel)
        for (std::size_t c = 0; c + 1 < facts.channelCount; ++c) {
            BYTE* colour = &image.pixels[p + c * channel];
            const BYTE* alpha = &image.pixels[p + (facts.channelCount - 1) * channel];
            if (channel == 4) {
                float& v = *reinterpret_cast<float*>(colour);
                v = std::min(v, *reinterpret_cast<const float*>(alpha));
            } else if (channel == 2) {
                std::uint16_t v, a;
                std::memcpy(&v, colour, 2);
                std::memcpy(&a, alpha, 2);
                v = std::min(v, a);
                std::memcpy(colour, &v, 2);
            } else {
                *colour = std::min(*colour, *alpha);
            }
        }
}

std::string extensionOf(const GUID& container) {
    if (container == GUID_ContainerFormatPng) return ".png";
    if (container == GUID_ContainerFormatJpeg) return ".jpg";
    if (container == GUID_ContainerFormatBmp) return ".bmp";
    if (container == GUID_ContainerFormatTiff) return ".tif";
    if (container == GUID_ContainerFormatGif) return ".gif";
    if (container == GUID_ContainerFormatWmp) return ".jxr";
    return ".bin";
}

TEST_P(RoundTrip, DecodesToWhatWasWritten) {
    const Case& c = GetParam();
    const bool lossless = c.tolerance == 0;
    Image image = pattern(40, 19, *c.format, !lossless);
    const imaging::PixelFormatFacts* facts = imaging::FindPixelFormat(*c.format);
    const bool floats = facts->numericRepresentation == WICPixelFormatNumericRepresentationFloat;
    const bool fixed = facts->numericRepresentation == WICPixelFormatNumericRepresentationFixed;
    if (fixed && facts->bitsPerPixel / facts->bitsPerChannel(0) > facts->channelCount) {
        // Any bits are a fixed-point value; a padding channel 0.
        const std::size_t size = facts->bitsPerChannel(0) / 8, samples = facts->bitsPerPixel / 8 / size;
        for (std::size_t i = 0; i < image.pixels.size() / size; ++i)
            if (i % samples >= facts->channelCount) std::memset(&image.pixels[i * size], 0, size);
    }
    if (floats) {
        // Values in [0, 1] of few mantissa bits, not random bit patterns (NaNs and infinities); a
        // padding channel 0.
        const std::size_t size = facts->bitsPerChannel(0) / 8, samples = facts->bitsPerPixel / 8 / size;
        for (std::size_t i = 0; i < image.pixels.size() / size; ++i) {
            const float value = i % samples < facts->channelCount ? float(i % 97) / 128.0f : 0.0f;
            if (size == 2) {
                const std::uint16_t half = imaging::transform::FloatToHalf(value);
                std::memcpy(&image.pixels[i * 2], &half, 2);
            } else {
                std::memcpy(&image.pixels[i * 4], &value, 4);
            }
        }
    }
    if (facts->premultiplied) premultiply(image, *facts);
    if (facts->colorModel == imaging::ColorModel::Indexed) {
        for (std::uint32_t i = 0; i < (1u << facts->bitsPerPixel); ++i)
            image.palette.push_back(((i % 3 == 0 && c.paletteAlpha ? 0x80u : 0xFFu) << 24) |
                                    (i * 0x010305u & 0xFFFFFF));
    }
    // Best quality and no subsampling, so the tolerance measures the codec and not the settings.
    auto best = [&](IPropertyBag2* bag) {
        if (c.flag) writeOption(bag, c.flag, VT_BOOL, VARIANT_BOOL(VARIANT_TRUE));
        if (!lossless) {
            writeOption(bag, u"ImageQuality", VT_R4, 1.0f);
            writeOption(bag, u"JpegYCrCbSubsampling", VT_UI1, BYTE(WICJpegYCrCbSubsampling444));
        }
    };
    const std::vector<BYTE> bytes = encode(*c.container, image, best);
    auto frame = decode(bytes);
    ASSERT_TRUE(frame);
    // Another decoder reads the file as ours does: the same bytes for lossless codecs (but for a
    // level where 16 bits become 8), nearly for lossy ones.
    // ImageMagick takes float and fixed-point samples as they are where we apply the scRGB curve.
    if (haveTool("convert") && !floats && !fixed) {
        // Undoing premultiplication rounds its own way in each.
        const int allowed = facts->premultiplied ? 2 : !lossless ? 3 : facts->bitsPerChannel(0) > 8 ? 1 : 0;
        EXPECT_LE(worstDifference(ourDecode(bytes), independentDecode(bytes, extensionOf(*c.container)),
                                  facts->supportsTransparency, facts->premultiplied),
                  allowed);
    }
    const Image back = read(frame.get());
    if (c.swapped) {
        EXPECT_EQ(back.format, *c.swapped);
        for (std::size_t i = 0; i + 2 < image.pixels.size(); i += facts->bitsPerPixel / 8)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    } else {
        EXPECT_EQ(back.format, image.format);
    }
    ASSERT_EQ(back.width, image.width);
    ASSERT_EQ(back.height, image.height);
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    if (lossless) {
        EXPECT_EQ(back.pixels, image.pixels);
    } else {
        int worst = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            worst = std::max(worst, std::abs(back.pixels[i] - image.pixels[i]));
        EXPECT_LE(worst, c.tolerance);
    }
    if (!image.palette.empty()) {
        rt::com_ptr<IWICPalette> palette;
        ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
        ASSERT_EQ(frame->CopyPalette(palette.get()), S_OK);
        std::vector<WICColor> colors(image.palette.size());
        UINT n = 0;
        EXPECT_EQ(palette->GetColors(static_cast<UINT>(colors.size()), colors.data(), &n), S_OK);
        EXPECT_EQ(colors, image.palette);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::vector<BYTE> profileOf(const char* fixture) {
    rt::com_ptr<IWICBitmapDecoder> decoder;
    const std::u16string path = [&] {
        const std::string p = std::string(FIXTURE_DIR) + "/" + fixture;
        return std::u16string(p.begin(), p.end());
    }();
    EXPECT_EQ(
        factory()->CreateDecoderFromFilename(path.c_str(), nullptr, 0, WICDecodeMetadataCacheOnDemand, decoder.put()),
        S_OK);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    rt::com_ptr<IWICColorContext> context;
    EXPECT_EQ(factory()->CreateColorContext(context.put()), S_OK);
    IWICColorContext* contexts[] = {context.get()};
    UINT n = 0;
    EXPECT_EQ(frame->GetColorContexts(1, contexts, &n), S_OK);
    UINT size = 0;
    EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(context->GetProfileBytes(size, bytes.data(), &size), S_OK);
    return bytes;
}

std::vector<BYTE> decodedProfile(IWICBitmapFrameDecode* frame, WICColorContextType wanted, UINT* exifSpace = nullptr) {
    UINT count = 0;
    EXPECT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
    std::vector<rt::com_ptr<IWICColorContext>> made(count);
    std::vector<IWICColorContext*> raw;
    for (auto& c : made) {
        EXPECT_EQ(factory()->CreateColorContext(c.put()), S_OK);
        raw.push_back(c.get());
    }
    EXPECT_EQ(frame->GetColorContexts(count, raw.data(), &count), S_OK);
    for (IWICColorContext* c : raw) {
        WICColorContextType type{};
        c->GetType(&type);
        if (type != wanted) continue;
        if (type == WICColorContextExifColorSpace) {
            c->GetExifColorSpace(exifSpace);
            return {};
        }
        UINT size = 0;
        c->GetProfileBytes(0, nullptr, &size);
        std::vector<BYTE> bytes(size);
        c->GetProfileBytes(size, bytes.data(), &size);
        return bytes;
    }
    return {};
}

TEST(ColorContexts, ProfileBytesSurviveBothCodecs) {
    const std::vector<BYTE> icc = profileOf("jpeg_icc_chunks.jpg");
    ASSERT_FALSE(icc.empty());
    rt::com_ptr<IWICColorContext> profile, exif;
    ASSERT_EQ(factory()->CreateColorContext(profile.put()), S_OK);
    ASSERT_EQ(profile->InitializeFromMemory(icc.data(), static_cast<UINT>(icc.size())), S_OK);
    ASSERT_EQ(factory()->CreateColorContext(exif.put()), S_OK);
    ASSERT_EQ(exif->InitializeFromExifColorSpace(1), S_OK);
    for (const GUID* container : {&GUID_ContainerFormatPng, &GUID_ContainerFormatJpeg}) {
        IWICColorContext* contexts[] = {exif.get(), profile.get()};
        auto frame =
            decode(encode(*container, pattern(16, 16, GUID_WICPixelFormat24bppBGR, true), {},
                          [&](IWICBitmapFrameEncode* f) { EXPECT_EQ(f->SetColorContexts(2, contexts), S_OK); }));
        ASSERT_TRUE(frame);
        EXPECT_EQ(decodedProfile(frame.get(), WICColorContextProfile), icc) << container->to_string();
    }
    // A JPEG keeps the EXIF colour space beside the profile.
    IWICColorContext* onlyExif[] = {exif.get()};
    auto frame = decode(encode(GUID_ContainerFormatJpeg, pattern(16, 16, GUID_WICPixelFormat24bppBGR, true), {},
                               [&](IWICBitmapFrameEncode* f) { EXPECT_EQ(f->SetColorContexts(1, onlyExif), S_OK); }));
    UINT space = 0;
    decodedProfile(frame.get(), WICColorContextExifColorSpace, &space);
    EXPECT_EQ(space, 1u);
}

// A BMP frame's profile goes after the rows, named by a V5 header whatever the row format;
// ImageMagick finds the same bytes and the same pixels.
TEST(ColorContexts, BmpCarriesTheProfileInItsHeader) {
    const std::vector<BYTE> icc = profileOf("jpeg_icc_chunks.jpg");
    ASSERT_FALSE(icc.empty());
    rt::com_ptr<IWICColorContext> profile;
    ASSERT_EQ(factory()->CreateColorContext(profile.put()), S_OK);
    ASSERT_EQ(profile->InitializeFromMemory(icc.data(), static_cast<UINT>(icc.size())), S_OK);
    struct Case {
        const char* name;
        Image image;
        bool v5Alpha;
    };
    Image indexed = pattern(9, 5, GUID_WICPixelFormat8bppIndexed, false);
    for (UINT i = 0; i < 256; ++i) indexed.palette.push_back(0xFF000000u | i * 0x010203u);
    const Case cases[] = {
        {"24bppBGR", pattern(9, 5, GUID_WICPixelFormat24bppBGR, false), false},
        {"16bppBGR565", pattern(9, 5, GUID_WICPixelFormat16bppBGR565, false), false},
        {"8bppIndexed", indexed, false},
        {"32bppBGRA", pattern(9, 5, GUID_WICPixelFormat32bppBGRA, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encode(
            GUID_ContainerFormatBmp, c.image,
            [&](IPropertyBag2* bag) {
                if (c.v5Alpha) writeOption(bag, u"EnableV5Header32bppBGRA", VT_BOOL, VARIANT_TRUE);
            },
            [&](IWICBitmapFrameEncode* f) {
                IWICColorContext* contexts[] = {profile.get()};
                EXPECT_EQ(f->SetColorContexts(1, contexts), S_OK);
            });
        auto frame = decode(bytes);
        ASSERT_TRUE(frame);
        EXPECT_EQ(read(frame.get()).pixels, c.image.pixels);
        EXPECT_EQ(decodedProfile(frame.get(), WICColorContextProfile), icc);
        if (!haveTool("convert")) continue;
        EXPECT_EQ(worstDifference(ourDecode(bytes), independentDecode(bytes, ".bmp"), c.v5Alpha), 0);
        const std::string extracted = runOnBytes(bytes, ".bmp", "convert {} icc:- 2>/dev/null");
        EXPECT_EQ(std::vector<BYTE>(extracted.begin(), extracted.end()), icc);
    }
}

TEST(Resolution, SurvivesBothCodecs) {
    for (const GUID* container : {&GUID_ContainerFormatPng, &GUID_ContainerFormatJpeg}) {
        auto frame = decode(encode(*container, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                                   [](IWICBitmapFrameEncode* f) { EXPECT_EQ(f->SetResolution(300.0, 150.0), S_OK); }));
        ASSERT_TRUE(frame);
        double x = 0, y = 0;
        ASSERT_EQ(frame->GetResolution(&x, &y), S_OK);
        // PNG stores pixels per metre, so the inch value comes back rounded to that grid.
        EXPECT_NEAR(x, 300.0, 0.02) << container->to_string();
        EXPECT_NEAR(y, 150.0, 0.02) << container->to_string();
    }
}

// A resolution past what a container stores comes back as the container's largest, never as
// nothing or infinity (TIFF's rationals once got a zero denominator).
TEST(Resolution, PastTheContainersRangeIsCapped) {
    struct Case {
        const GUID* container;
        double largest;  // dots per inch
    } cases[] = {{&GUID_ContainerFormatTiff, 4294967040.0}, {&GUID_ContainerFormatJpeg, 65535.0}};
    for (const auto& c : cases) {
        auto frame = decode(encode(*c.container, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                                   [](IWICBitmapFrameEncode* f) { EXPECT_EQ(f->SetResolution(5e9, 5e9), S_OK); }));
        ASSERT_TRUE(frame);
        double x = 0, y = 0;
        ASSERT_EQ(frame->GetResolution(&x, &y), S_OK);
        EXPECT_EQ(x, c.largest) << c.container->to_string();
        EXPECT_EQ(y, c.largest) << c.container->to_string();
    }
}

TEST(WriteSource, ConvertsAndTakesTheSourceRectangle) {
    // 32bppRGBA is not a PNG format: the frame negotiates 32bppBGRA and converts.
    const Image source = pattern(8, 6, GUID_WICPixelFormat32bppRGBA, false);
    Session s(GUID_ContainerFormatPng);
    WICRect rect{2, 1, 5, 4};
    ASSERT_EQ(s.frame->WriteSource(bitmapOf(source).get(), &rect), S_OK);
    auto frame = decode(s.finish());
    ASSERT_TRUE(frame);
    const Image back = read(frame.get());
    EXPECT_EQ(back.format, GUID_WICPixelFormat32bppBGRA);
    ASSERT_EQ(back.width, 5u);
    ASSERT_EQ(back.height, 4u);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 5; ++x) {
            const BYTE* in = &source.pixels[(std::size_t{y} + 1) * 32 + (x + 2) * 4];
            const BYTE* out = &back.pixels[std::size_t{y} * 20 + x * 4];
            EXPECT_EQ(out[0], in[2]);
            EXPECT_EQ(out[1], in[1]);
            EXPECT_EQ(out[2], in[0]);
            EXPECT_EQ(out[3], in[3]);
        }
}

// A colour source into a 4-bit frame whose palette has more entries than four bits name: red's
// nearest entry is beyond them, so it takes the nearest of the first sixteen, and the index
// never reaches into the neighbouring pixel's bits.
TEST(WriteSource, ColourSourcesMapOnlyToEntriesTheFrameCanName) {
    std::vector<WICColor> colors;
    for (std::uint32_t i = 0; i < 32; ++i) colors.push_back(0xFF000000u | 0x010101u * (i * 8));
    colors[20] = 0xFFFF0000;
    Session s(GUID_ContainerFormatPng);
    WICPixelFormatGUID format = GUID_WICPixelFormat4bppIndexed;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    ASSERT_EQ(format, GUID_WICPixelFormat4bppIndexed);
    rt::com_ptr<IWICPalette> palette;
    ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
    ASSERT_EQ(palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size())), S_OK);
    ASSERT_EQ(s.frame->SetPalette(palette.get()), S_OK);
    // black, red, black, red
    const Image source{
        4, 1, GUID_WICPixelFormat32bppBGRA, {0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255}, {}};
    ASSERT_EQ(s.frame->WriteSource(bitmapOf(source).get(), nullptr), S_OK);
    auto frame = decode(s.finish());
    ASSERT_TRUE(frame);
    const Image back = read(frame.get());
    ASSERT_EQ(back.format, GUID_WICPixelFormat4bppIndexed);
    ASSERT_EQ(back.pixels.size(), 2u);
    EXPECT_EQ(back.pixels[0] >> 4, 0);  // black stays black
    EXPECT_EQ(back.pixels[1] >> 4, 0);
    EXPECT_EQ(back.pixels[0] & 0xF, 11);  // grey 88, nearest red of the nameable entries
}

TEST(SetPixelFormat, NegotiatesTheNearestWrittenFormat) {
    struct Ask {
        const GUID* container;
        const rt::guid* asked;
        const rt::guid* given;
        const char16_t* flag = nullptr;  // a VT_BOOL option set before the frame's Initialize
    };
    const Ask asks[] = {
        {&GUID_ContainerFormatPng, &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppBGRA},
        {&GUID_ContainerFormatPng, &GUID_WICPixelFormat128bppRGBAFloat, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_ContainerFormatPng, &GUID_WICPixelFormat32bppGrayFloat, &GUID_WICPixelFormat16bppGray},
        {&GUID_ContainerFormatPng, &GUID_WICPixelFormat16bppBGR565, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatJpeg, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatJpeg, &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat8bppGray},
        {&GUID_ContainerFormatJpeg, &GUID_WICPixelFormat64bppCMYK, &GUID_WICPixelFormat32bppCMYK},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGR},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat32bppBGR},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppBGRA, kV5},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGRA, kV5},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppBGR, kV5},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat4bppIndexed},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatBmp, &GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatGif, &GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat8bppIndexed},
        {&GUID_ContainerFormatGif, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat8bppIndexed},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat32bppBGRA},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppGrayFixedPoint, &GUID_WICPixelFormat32bppGrayFloat},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppPRGBAHalf, &GUID_WICPixelFormat64bppRGBAHalf},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBAFixedPoint, &GUID_WICPixelFormat64bppRGBAFixedPoint},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat16bppGrayFixedPoint, &GUID_WICPixelFormat16bppGrayFixedPoint},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat48bppRGBFixedPoint, &GUID_WICPixelFormat48bppRGBFixedPoint},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat64bppRGBFixedPoint, &GUID_WICPixelFormat64bppRGBFixedPoint},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat128bppRGBAFixedPoint, &GUID_WICPixelFormat128bppRGBAFloat},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat128bppRGBFixedPoint, &GUID_WICPixelFormat96bppRGBFloat},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat96bppRGBFixedPoint, &GUID_WICPixelFormat96bppRGBFloat},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat32bppRGBE, &GUID_WICPixelFormat48bppRGBHalf},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat40bppCMYKAlpha, &GUID_WICPixelFormat32bppCMYK},
        {&GUID_ContainerFormatWmp, &GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat64bppPBGRA, &GUID_WICPixelFormat64bppPRGBA},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat48bppBGR, &GUID_WICPixelFormat48bppRGB},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat48bppRGB},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat64bppRGBAHalf, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat48bppRGBHalf, &GUID_WICPixelFormat48bppRGB},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat128bppRGBAFloat, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat96bppRGBFloat, &GUID_WICPixelFormat48bppRGB},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppBGRA},
        {&GUID_ContainerFormatHeif, &GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat24bppRGB},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat16bppBGR565, &GUID_WICPixelFormat24bppBGR},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat48bppBGR, &GUID_WICPixelFormat48bppRGB},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat64bppPBGRA, &GUID_WICPixelFormat64bppPRGBA},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat64bppRGBAHalf, &GUID_WICPixelFormat128bppRGBAFloat},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat16bppGrayHalf, &GUID_WICPixelFormat32bppGrayFloat},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat32bppCMYK},
        {&GUID_ContainerFormatTiff, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGRA},
    };
    for (const Ask& a : asks) {
        Session s(*a.container, [&](IPropertyBag2* bag) {
            if (a.flag) writeOption(bag, a.flag, VT_BOOL, VARIANT_BOOL(VARIANT_TRUE));
        });
        WICPixelFormatGUID format = *a.asked;
        EXPECT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, *a.given) << a.asked->to_string();
    }
}

TEST(Metadata, JpegOrientationReachesTheExifBlock) {
    auto frame = decode(encode(GUID_ContainerFormatJpeg, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                               [](IWICBitmapFrameEncode* f) {
                                   rt::com_ptr<IWICMetadataQueryWriter> writer;
                                   ASSERT_EQ(f->GetMetadataQueryWriter(writer.put()), S_OK);
                                   PROPVARIANT six{};
                                   six.vt = VT_UI2;
                                   six.uiVal = 6;
                                   EXPECT_EQ(writer->SetMetadataByName(u"System.Photo.Orientation", &six), S_OK);
                                   char name[] = "Someone";
                                   PROPVARIANT artist{};
                                   artist.vt = VT_LPSTR;
                                   artist.pszVal = name;
                                   EXPECT_EQ(writer->SetMetadataByName(u"/app1/ifd/{ushort=315}", &artist), S_OK);
                                   PROPVARIANT back{};
                                   EXPECT_EQ(writer->GetMetadataByName(u"/app1/ifd/{ushort=274}", &back), S_OK);
                                   EXPECT_EQ(back.uiVal, 6);
                                   EXPECT_EQ(writer->GetMetadataByName(u"/app1/ifd/exif/{ushort=36867}", nullptr),
                                             WINCODEC_ERR_PROPERTYNOTFOUND);
                               }));
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT value{};
    ASSERT_EQ(reader->GetMetadataByName(u"/app1/ifd/{ushort=274}", &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI2);
    EXPECT_EQ(value.uiVal, 6);
    PropVariantClear(&value);
    ASSERT_EQ(reader->GetMetadataByName(u"/app1/ifd/{ushort=315}", &value), S_OK);
    EXPECT_EQ(std::string(value.pszVal), "Someone");
    PropVariantClear(&value);
}

}  // namespace
