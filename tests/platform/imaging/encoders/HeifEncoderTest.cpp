// The HEIF encoder: lossy HEVC (or AV1) frames that our decoder and ImageMagick's read alike, and
// the frame's EXIF and XMP as the file's metadata items.
#include <fstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace {

using namespace encoder_test;

Rgba asRgba(const Image& image) {
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory()->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(bitmapOf(image).get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                    nullptr, 0.0, WICBitmapPaletteTypeCustom),
              S_OK);
    Rgba out{image.width, image.height, std::vector<BYTE>(std::size_t{image.width} * image.height * 4)};
    EXPECT_EQ(converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(out.pixels.size()), out.pixels.data()),
              S_OK);
    return out;
}

auto quality(float value, BYTE method = WICHeifCompressionDontCare) {
    return [=](IPropertyBag2* bag) {
        writeOption(bag, u"ImageQuality", VT_R4, value);
        writeOption(bag, u"HeifCompressionMethod", VT_UI1, method);
    };
}

TEST(HeifEncoder, EachFormatDecodesCloseToWhatWasWritten) {
    for (const rt::guid* format : {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB,
                                   &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA}) {
        SCOPED_TRACE(format->to_string());
        const Image image = pattern(64, 40, *format, true);
        const std::vector<BYTE> bytes = encode(GUID_ContainerFormatHeif, image, quality(1.0f));
        const Rgba ours = ourDecode(bytes);
        const bool alpha = imaging::FindPixelFormat(*format)->supportsTransparency;
        EXPECT_LE(worstDifference(ours, asRgba(image), alpha), 12);
        // ImageMagick 6 reads the primary image only, not its alpha image.
        if (haveTool("convert")) {
            EXPECT_LE(worstDifference(ours, independentDecode(bytes, ".heic"), false), 2);
        }
    }
}

TEST(HeifEncoder, QualityAndCompressionMethod) {
    const Image image = pattern(64, 64, GUID_WICPixelFormat24bppBGR, true);
    const auto fine = encode(GUID_ContainerFormatHeif, image, quality(0.95f));
    const auto coarse = encode(GUID_ContainerFormatHeif, image, quality(0.1f));
    EXPECT_LT(coarse.size(), fine.size());
    Session s(GUID_ContainerFormatHeif, quality(0.9f, WICHeifCompressionJpegXL));
    EXPECT_EQ(s.frame->WriteSource(bitmapOf(image).get(), nullptr), S_OK);  // rows wait for the whole frame
    EXPECT_EQ(s.frame->Commit(), WINCODEC_ERR_UNSUPPORTEDOPERATION);
}

TEST(HeifEncoder, FrameMetadataBecomesTheExifAndXmpItems) {
    const Image image = pattern(32, 32, GUID_WICPixelFormat24bppBGR, true);
    char artist[] = "Someone";
    const auto bytes = encode(GUID_ContainerFormatHeif, image, quality(0.9f), [&](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT six{};
        six.vt = VT_UI2;
        six.uiVal = 6;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=274}", &six), S_OK);
        PROPVARIANT name{};
        name.vt = VT_LPSTR;
        name.pszVal = artist;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=315}", &name), S_OK);
    });
    auto frame = decode(bytes);
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT value{};
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/{ushort=274}", &value), S_OK);
    EXPECT_EQ(value.uiVal, 6);
    PropVariantClear(&value);
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/{ushort=315}", &value), S_OK);
    EXPECT_EQ(std::string(value.vt == VT_LPSTR ? value.pszVal : ""), "Someone");
    PropVariantClear(&value);
    if (haveTool("exiftool")) {
        const std::string file = testing::TempDir() + "orv-heif-exif.heic";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(run("exiftool -s3 -Artist -Orientation# '" + file + "'"), "Someone\n6\n");
        std::remove(file.c_str());
    }
}

}  // namespace
