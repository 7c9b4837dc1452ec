// The JPEG XR encoder's quality options.
#include <fstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"

namespace {

using namespace encoder_test;

TEST(JxrEncoder, ImageQualityQuantisesAndLosslessOverridesIt) {
    const Image image = pattern(64, 48, GUID_WICPixelFormat24bppBGR, true);
    auto options = [](float quality, bool lossless) {
        return [=](IPropertyBag2* bag) {
            writeOption(bag, u"ImageQuality", VT_R4, quality);
            writeOption(bag, u"Lossless", VT_BOOL, VARIANT_BOOL(lossless ? VARIANT_TRUE : 0));
        };
    };
    const auto exact = encode(GUID_ContainerFormatWmp, image, options(0.7f, true));
    const auto coarse = encode(GUID_ContainerFormatWmp, image, options(0.7f, false));
    EXPECT_EQ(read(decode(exact).get()).pixels, image.pixels);
    EXPECT_LT(coarse.size(), exact.size());
    const Image back = read(decode(coarse).get());
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        worst = std::max(worst, std::abs(back.pixels[i] - image.pixels[i]));
    EXPECT_GT(worst, 0);
    EXPECT_LE(worst, 40);
    writeOption(Session(GUID_ContainerFormatWmp).bag.get(), u"Overlap", VT_UI1, BYTE(3), WINCODEC_ERR_VALUEOUTOFRANGE);
}

}  // namespace

namespace {

TEST(JxrEncoder, FrameXmpIsWrittenWithTheImage) {
    const Image image = pattern(16, 16, GUID_WICPixelFormat24bppBGR, true);
    const auto bytes = encode(GUID_ContainerFormatWmp, image, {}, [](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT tool{};
        tool.vt = VT_LPWSTR;
        tool.pwszVal = const_cast<char16_t*>(u"orv");
        EXPECT_EQ(writer->SetMetadataByName(u"/xmp/xmp:CreatorTool", &tool), S_OK);
    });
    ASSERT_TRUE(decode(bytes));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("orv</xmp:CreatorTool>"), std::string::npos);
    if (haveTool("exiftool")) {
        const std::string file = testing::TempDir() + "orv-jxr-xmp-" + std::to_string(::getpid()) + ".jxr";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(run("exiftool -s3 -CreatorTool '" + file + "'"), "orv\n");
        std::remove(file.c_str());
    }
}

}  // namespace
