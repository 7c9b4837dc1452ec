// The TIFF encoder's compressions and pages, read back by libtiff's own tools as well as by us.
#include <cstdio>
#include <fstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"

namespace {

using namespace encoder_test;

std::string tiffinfo(const std::vector<BYTE>& bytes) {
    // One file per process: ctest runs the tests that call this side by side.
    const std::string file = testing::TempDir() + "orv-tiffinfo-" + std::to_string(::getpid()) + ".tif";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string out = run("tiffinfo '" + file + "' 2>&1");
    std::remove(file.c_str());
    return out;
}

auto compression(BYTE method, float quality = 0) {
    return [=](IPropertyBag2* bag) {
        writeOption(bag, u"TiffCompressionMethod", VT_UI1, method);
        writeOption(bag, u"CompressionQuality", VT_R4, quality);
    };
}

TEST(TiffEncoder, EachCompressionIsWrittenAndReadsBackTheSame) {
    struct Method {
        BYTE option;
        const rt::guid* format;
        const char* scheme;  // as tiffinfo names it
    };
    const Method methods[] = {
        {WICTiffCompressionDontCare, &GUID_WICPixelFormat24bppRGB, "LZW"},
        {WICTiffCompressionNone, &GUID_WICPixelFormat24bppRGB, "None"},
        {WICTiffCompressionLZW, &GUID_WICPixelFormat24bppRGB, "LZW"},
        {WICTiffCompressionRLE, &GUID_WICPixelFormat24bppRGB, "PackBits"},
        {WICTiffCompressionZIP, &GUID_WICPixelFormat24bppRGB, "AdobeDeflate"},
        {WICTiffCompressionLZWHDifferencing, &GUID_WICPixelFormat64bppRGBA, "horizontal differencing"},
        {WICTiffCompressionLZWHDifferencing, &GUID_WICPixelFormat32bppGrayFloat, "floating point predictor"},
        {WICTiffCompressionCCITT3, &GUID_WICPixelFormatBlackWhite, "CCITT Group 3"},
        {WICTiffCompressionCCITT4, &GUID_WICPixelFormatBlackWhite, "CCITT Group 4"},
    };
    for (const Method& m : methods) {
        SCOPED_TRACE(m.scheme);
        // A whole number of bytes a row: fax coding does not keep the bits past the last pixel.
        const Image image = pattern(40, 23, *m.format, true);
        const std::vector<BYTE> bytes = encode(GUID_ContainerFormatTiff, image, compression(m.option));
        auto frame = decode(bytes);
        ASSERT_TRUE(frame);
        EXPECT_EQ(read(frame.get()).pixels, image.pixels);
        if (haveTool("tiffinfo")) {
            const std::string info = tiffinfo(bytes);
            EXPECT_NE(info.find(m.scheme), std::string::npos) << info;
            EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        }
    }
}

TEST(TiffEncoder, ZipQualityTradesSizeForSpeed) {
    const Image image = pattern(256, 64, GUID_WICPixelFormat24bppRGB, true);
    const auto fastest = encode(GUID_ContainerFormatTiff, image, compression(WICTiffCompressionZIP, 0.0f));
    const auto smallest = encode(GUID_ContainerFormatTiff, image, compression(WICTiffCompressionZIP, 1.0f));
    EXPECT_LT(smallest.size(), fastest.size());
}

TEST(TiffEncoder, FaxCompressionNeedsOneBitPerPixel) {
    Session s(GUID_ContainerFormatTiff, compression(WICTiffCompressionCCITT4));
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppGray;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    EXPECT_EQ(s.frame->WriteSource(bitmapOf(pattern(8, 8, format, true)).get(), nullptr),
              WINCODEC_ERR_UNSUPPORTEDOPERATION);
}

// Each frame is a page of its own size and format, and every reader sees them all.
TEST(TiffEncoder, FramesBecomePages) {
    const Image pages[] = {
        pattern(20, 10, GUID_WICPixelFormat24bppRGB, false),
        pattern(7, 31, GUID_WICPixelFormat16bppGray, false),
        pattern(12, 12, GUID_WICPixelFormat32bppRGBA, false),
    };
    auto stream = rt::make_self<MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatTiff, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    for (const Image& page : pages) {
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        rt::com_ptr<IPropertyBag2> bag;
        ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
        // Each page takes its own options.
        writeOption(bag.get(), u"TiffCompressionMethod", VT_UI1,
                    BYTE(&page == &pages[1] ? WICTiffCompressionZIP : WICTiffCompressionNone));
        ASSERT_EQ(frame->Initialize(bag.get()), S_OK);
        WICPixelFormatGUID format = page.format;
        ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
        ASSERT_EQ(frame->WriteSource(bitmapOf(page).get(), nullptr), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
    }
    ASSERT_EQ(encoder->Commit(), S_OK);

    auto decoder = decoderOf(stream->bytes);
    ASSERT_TRUE(decoder);
    const UINT count = frameCount(decoder.get());
    ASSERT_EQ(count, std::size(pages));
    for (UINT i = 0; i < count; ++i) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(i, frame.put()), S_OK);
        const Image back = read(frame.get());
        EXPECT_EQ(back.format, pages[i].format) << i;
        EXPECT_EQ(back.pixels, pages[i].pixels) << i;
        if (haveTool("convert")) {
            EXPECT_LE(
                worstDifference(ourDecode(stream->bytes, i), independentDecode(stream->bytes, ".tif", int(i)), true), 1)
                << i;
        }
    }
    if (haveTool("tiffinfo")) {
        const std::string info = tiffinfo(stream->bytes);
        std::size_t directories = 0;
        for (std::size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++directories;
        EXPECT_EQ(directories, std::size(pages)) << info;
        EXPECT_NE(info.find("AdobeDeflate"), std::string::npos) << info;
    }
}

}  // namespace

namespace {

// The frame writer's IFD fields and the XMP under it reach the page, as readers find them.
TEST(TiffEncoder, FrameMetadataReachesThePagesDirectory) {
    const Image image = pattern(16, 8, GUID_WICPixelFormat24bppRGB, false);
    char artist[] = "Someone", description[] = "a test page";
    const auto bytes = encode(GUID_ContainerFormatTiff, image, {}, [&](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT value{};
        value.vt = VT_LPSTR;
        value.pszVal = artist;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=315}", &value), S_OK);
        value.pszVal = description;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=270}", &value), S_OK);
        PROPVARIANT tool{};
        tool.vt = VT_LPWSTR;
        tool.pwszVal = const_cast<char16_t*>(u"orv");
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/xmp/xmp:CreatorTool", &tool), S_OK);
    });
    auto frame = decode(bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(read(frame.get()).pixels, image.pixels);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT value{};
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/{ushort=315}", &value), S_OK);
    EXPECT_EQ(std::string(value.vt == VT_LPSTR ? value.pszVal : ""), "Someone");
    PropVariantClear(&value);
    if (haveTool("exiftool")) {
        const std::string file = testing::TempDir() + "orv-tiff-metadata-" + std::to_string(::getpid()) + ".tif";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(run("exiftool -s3 -Artist -ImageDescription -CreatorTool '" + file + "'"),
                  "Someone\na test page\norv\n");
        std::remove(file.c_str());
    }
}

}  // namespace
