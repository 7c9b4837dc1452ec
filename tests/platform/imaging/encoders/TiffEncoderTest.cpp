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
// A new page of the encoder with its compression, ready for pixels of that format.
rt::com_ptr<IWICBitmapFrameEncode> newPage(IWICBitmapEncoder* encoder, BYTE compression, WICPixelFormatGUID format) {
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IPropertyBag2> bag;
    if (encoder->CreateNewFrame(frame.put(), bag.put()) != S_OK) return nullptr;
    writeOption(bag.get(), u"TiffCompressionMethod", VT_UI1, compression);
    const WICPixelFormatGUID wanted = format;
    if (frame->Initialize(bag.get()) != S_OK || frame->SetPixelFormat(&format) != S_OK || format != wanted)
        return nullptr;
    return frame;
}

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
        // Each page takes its own options.
        auto frame =
            newPage(encoder.get(), &page == &pages[1] ? WICTiffCompressionZIP : WICTiffCompressionNone, page.format);
        ASSERT_TRUE(frame);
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

namespace {

PROPVARIANT scalar(VARTYPE vt, std::uint64_t bits) {
    PROPVARIANT v{};
    v.vt = vt;
    std::memcpy(&v.bVal, &bits, vt == VT_UI2 ? 2 : 8);
    return v;
}

// Each page's EXIF, GPS and interop directories sit under its IFD, where exiftool and our reader
// find them; the second page spans several strips, which must not be written over them.
TEST(TiffEncoder, ExifAndGpsDirectoriesFollowEachPage) {
    struct Page {
        Image image;
        BYTE compression;
        std::uint16_t iso;
        std::uint32_t exposureDenominator;
        std::uint32_t altitudeTenths;
        const char* interop;
    };
    const Page pages[] = {
        {pattern(16, 8, GUID_WICPixelFormat24bppRGB, false), WICTiffCompressionNone, 100, 250, 1234, "R98"},
        {pattern(300, 100, GUID_WICPixelFormat24bppRGB, false), WICTiffCompressionLZW, 3200, 4000, 88, "THM"},
    };
    auto stream = rt::make_self<MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatTiff, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    for (const Page& page : pages) {
        auto frame = newPage(encoder.get(), page.compression, page.image.format);
        ASSERT_TRUE(frame);
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT value = scalar(VT_UI2, page.iso);
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/{ushort=34855}", &value), S_OK);
        value = scalar(VT_UI8, std::uint64_t{page.exposureDenominator} << 32 | 1);
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/{ushort=33434}", &value), S_OK);
        value = scalar(VT_UI8, std::uint64_t{10} << 32 | page.altitudeTenths);
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/gps/{ushort=6}", &value), S_OK);
        value = PROPVARIANT{};
        value.vt = VT_LPSTR;
        value.pszVal = const_cast<char*>(page.interop);
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/interop/{ushort=1}", &value), S_OK);
        ASSERT_EQ(frame->WriteSource(bitmapOf(page.image).get(), nullptr), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
    }
    ASSERT_EQ(encoder->Commit(), S_OK);

    auto decoder = decoderOf(stream->bytes);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(frameCount(decoder.get()), std::size(pages));
    std::string expected[4];
    for (UINT i = 0; i < std::size(pages); ++i) {
        const Page& page = pages[i];
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(i, frame.put()), S_OK);
        EXPECT_EQ(read(frame.get()).pixels, page.image.pixels) << i;
        rt::com_ptr<IWICMetadataQueryReader> reader;
        ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
        PROPVARIANT value{};
        ASSERT_EQ(reader->GetMetadataByName(u"/ifd/exif/{ushort=34855}", &value), S_OK) << i;
        EXPECT_EQ(value.uiVal, page.iso) << i;
        ASSERT_EQ(reader->GetMetadataByName(u"/ifd/gps/{ushort=6}", &value), S_OK) << i;
        EXPECT_EQ(value.uhVal.QuadPart, std::uint64_t{10} << 32 | page.altitudeTenths) << i;
        ASSERT_EQ(reader->GetMetadataByName(u"/ifd/exif/interop/{ushort=1}", &value), S_OK) << i;
        EXPECT_EQ(std::string(value.vt == VT_LPSTR ? value.pszVal : ""), page.interop) << i;
        PropVariantClear(&value);
        // exiftool lists a tag's values page after page, tag after tag.
        expected[0] += std::to_string(page.iso) + "\n";
        expected[1] += "1/" + std::to_string(page.exposureDenominator) + "\n";
        expected[2] += std::to_string(page.altitudeTenths / 10) + "." + std::to_string(page.altitudeTenths % 10) + "\n";
        expected[3] += std::string(page.interop) + "\n";
        if (haveTool("convert")) {
            EXPECT_LE(
                worstDifference(ourDecode(stream->bytes, i), independentDecode(stream->bytes, ".tif", int(i)), true), 1)
                << i;
        }
    }
    if (haveTool("exiftool")) {
        EXPECT_EQ(
            runOnBytes(stream->bytes, ".tif", "exiftool -a -s3 -ISO -ExposureTime -GPSAltitude# -InteropIndex# {}"),
            expected[0] + expected[1] + expected[2] + expected[3]);
    }
}

}  // namespace
