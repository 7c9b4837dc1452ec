// What the frame query writers hold reaches the file: read back by our readers and by exiftool,
// with the pixels still decoding in ImageMagick.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "tests/support/MetadataValues.h"

using namespace encoder_test;

namespace {

constexpr auto wide = test_support::wideValue;
constexpr auto ansi = test_support::ansiValue;

// exiftool's "Group:Tag" -> value for the tags asked, on bytes written to a file of that extension.
std::map<std::string, std::string> exiftool(const std::vector<BYTE>& bytes, const std::string& extension,
                                            const std::string& tags) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("orv-meta-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + extension);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::istringstream lines(run("exiftool -G1 -s -sep ';' " + tags + " '" + file.string() + "' 2>/dev/null"));
    std::filesystem::remove(file);
    std::map<std::string, std::string> out;
    for (std::string line; std::getline(lines, line);) {
        // "[XMP-dc]        Title                           : Written Title"
        const auto close = line.find(']'), colon = line.find(" : ");
        if (close == std::string::npos || colon == std::string::npos) continue;
        std::string tag = line.substr(close + 1, colon - close - 1);
        tag.erase(0, tag.find_first_not_of(' '));
        tag.erase(tag.find_last_not_of(' ') + 1);
        out[line.substr(1, close - 1) + ":" + tag] = line.substr(colon + 3);
    }
    return out;
}

// exiftool reads each "Group:Tag" with the value given.
void expectTags(const std::vector<BYTE>& bytes, const std::string& extension,
                std::initializer_list<std::pair<std::string, std::string>> expected) {
    std::string arguments;
    for (const auto& [tag, value] : expected) arguments += " -" + tag;
    auto tags = exiftool(bytes, extension, arguments);
    for (const auto& [tag, value] : expected) EXPECT_EQ(tags[tag], value) << tag;
}

// An XMP array built in a writer of its own, as callers hand one over.
rt::com_ptr<IWICMetadataQueryWriter> xmpArray(const GUID& format, std::initializer_list<const char16_t*> values) {
    rt::com_ptr<IWICMetadataQueryWriter> array;
    EXPECT_EQ(factory()->CreateQueryWriter(format, nullptr, array.put()), S_OK);
    ULONG i = 0;
    for (const char16_t* v : values) {
        const std::u16string query = u"/{ulong=" + std::u16string(1, char16_t(u'0' + i++)) + u"}";
        const PROPVARIANT value = wide(v);
        EXPECT_EQ(array->SetMetadataByName(query.c_str(), &value), S_OK);
    }
    return array;
}

void set(IWICMetadataQueryWriter* writer, const char16_t* query, const PROPVARIANT& value) {
    EXPECT_EQ(writer->SetMetadataByName(query, &value), S_OK) << rt::to_string(query);
}

void setUnknown(IWICMetadataQueryWriter* writer, const char16_t* query, IWICMetadataQueryWriter* nested) {
    PROPVARIANT value{};
    value.vt = VT_UNKNOWN;
    value.punkVal = nested;
    set(writer, query, value);
}

rt::com_ptr<IWICMetadataQueryReader> readerOf(const std::vector<BYTE>& bytes) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    auto frame = decode(bytes);
    EXPECT_TRUE(frame);
    if (frame) {
        EXPECT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    }
    return reader;
}

std::string readBack(IWICMetadataQueryReader* reader, const char16_t* query) {
    PROPVARIANT v{};
    if (reader->GetMetadataByName(query, &v) < 0) return "missing";
    std::string out = v.vt == VT_LPWSTR ? rt::to_string(v.pwszVal) : v.vt == VT_LPSTR ? v.pszVal : "vt";
    PropVariantClear(&v);
    return out;
}

TEST(MetadataWrite, JpegBlocksReachTheFile) {
    const Image image = pattern(16, 8, GUID_WICPixelFormat24bppBGR, true);
    const auto bytes = encode(GUID_ContainerFormatJpeg, image, {}, [](IWICBitmapFrameEncode* f) {
        rt::com_ptr<IWICMetadataQueryWriter> w;
        ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
        set(w.get(), u"/app1/ifd/{ushort=271}", ansi("Writer Make"));
        set(w.get(), u"/xmp/<xmpalt>dc:title", wide(u"Written Title"));
        setUnknown(w.get(), u"/xmp/dc:creator", xmpArray(GUID_MetadataFormatXMPSeq, {u"Ann", u"Bo"}).get());
        setUnknown(w.get(), u"/xmp/dc:subject", xmpArray(GUID_MetadataFormatXMPBag, {u"red", u"green"}).get());
        set(w.get(), u"/xmp/xmp:Rating", wide(u"3"));
        set(w.get(), u"/app13/irb/8bimiptc/iptc/caption", ansi("Written Caption"));
        set(w.get(), u"/app13/irb/8bimiptc/iptc/by-line", ansi("Written Byline"));
        set(w.get(), u"/app13/irb/8bimiptc/iptc/copyright notice", ansi("Written Copyright"));
        set(w.get(), u"/com/TextEntry", ansi("Written Comment"));
    });
    const auto reader = readerOf(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readBack(reader.get(), u"/xmp/dc:title/x-default"), "Written Title");
    EXPECT_EQ(readBack(reader.get(), u"/xmp/dc:creator/{ulong=1}"), "Bo");
    EXPECT_EQ(readBack(reader.get(), u"/app13/irb/8bimiptc/iptc/caption"), "Written Caption");
    EXPECT_EQ(readBack(reader.get(), u"/com/TextEntry"), "Written Comment");
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    expectTags(bytes, ".jpg",
               {
                   {"IFD0:Make", "Writer Make"},
                   {"XMP-dc:Title", "Written Title"},
                   {"XMP-dc:Creator", "Ann;Bo"},
                   {"XMP-dc:Subject", "red;green"},
                   {"XMP-xmp:Rating", "3"},
                   {"IPTC:Caption-Abstract", "Written Caption"},
                   {"IPTC:By-line", "Written Byline"},
                   {"IPTC:CopyrightNotice", "Written Copyright"},
                   {"File:Comment", "Written Comment"},
               });
    if (haveTool("identify")) {
        EXPECT_EQ(independentDecode(bytes, ".jpg").width, 16u);
    }
}

TEST(MetadataWrite, PngChunksReachTheFile) {
    const Image image = pattern(8, 8, GUID_WICPixelFormat24bppBGR, false);
    const auto bytes = encode(GUID_ContainerFormatPng, image, {}, [](IWICBitmapFrameEncode* f) {
        rt::com_ptr<IWICMetadataQueryWriter> w;
        ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
        set(w.get(), u"/[*]tEXt/{str=Title}", ansi("Png Title"));
        set(w.get(), u"/[*]tEXt/{str=Author}", ansi("Png Author"));
        set(w.get(), u"/[*]tEXt/{str=Title}", ansi("Png Title Again"));  // the same chunk, not a second
        set(w.get(), u"/ifd/{ushort=271}", ansi("Png Make"));
        set(w.get(), u"/xmp/<xmpalt>dc:title", wide(u"Png Xmp Title"));
    });
    const auto reader = readerOf(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readBack(reader.get(), u"/[*]tEXt/{str=Title}"), "Png Title Again");
    EXPECT_EQ(readBack(reader.get(), u"/[1]tEXt/{str=Author}"), "Png Author");
    EXPECT_EQ(readBack(reader.get(), u"/[2]tEXt/{str=Title}"), "missing");
    EXPECT_EQ(readBack(reader.get(), u"/xmp/dc:title/x-default"), "Png Xmp Title");
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    expectTags(bytes, ".png",
               {
                   {"PNG:Title", "Png Title Again"},
                   {"PNG:Author", "Png Author"},
                   {"IFD0:Make", "Png Make"},
                   {"XMP-dc:Title", "Png Xmp Title"},
               });
    if (haveTool("identify")) {
        EXPECT_EQ(independentDecode(bytes, ".png").pixels, ourDecode(bytes).pixels);
    }
}

}  // namespace

namespace {

PROPVARIANT ui4(std::uint32_t v) {
    PROPVARIANT p{};
    p.vt = VT_UI4;
    p.ulVal = v;
    return p;
}

TEST(MetadataWrite, PropertyNamesWriteEveryQueryTheyStandFor) {
    char16_t* keywords[] = {const_cast<char16_t*>(u"sun"), const_cast<char16_t*>(u"sea")};
    PROPVARIANT list{};
    list.vt = VT_VECTOR | VT_LPWSTR;
    list.calpwstr = {2, keywords};
    std::uint32_t degrees[] = {48, 51, 30}, ones[] = {1, 1, 1};
    PROPVARIANT latitude{}, latitudeDen{};
    latitude.vt = latitudeDen.vt = VT_VECTOR | VT_UI4;
    latitude.caul = {3, degrees};
    latitudeDen.caul = {3, ones};
    PROPVARIANT taken{};
    taken.vt = VT_FILETIME;
    taken.filetime = {288189184, 30892496};  // 2021-06-15 10:20:30
    const auto bytes = encode(
        GUID_ContainerFormatJpeg, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {}, [&](IWICBitmapFrameEncode* f) {
            rt::com_ptr<IWICMetadataQueryWriter> w;
            ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
            set(w.get(), u"System.Title", wide(u"Named Title"));
            set(w.get(), u"System.Keywords", list);
            set(w.get(), u"System.SimpleRating", ui4(3));
            set(w.get(), u"System.Photo.ExposureTimeNumerator", ui4(1));
            set(w.get(), u"System.Photo.ExposureTimeDenominator", ui4(500));
            set(w.get(), u"System.GPS.LatitudeNumerator", latitude);
            set(w.get(), u"System.GPS.LatitudeDenominator", latitudeDen);
            set(w.get(), u"System.GPS.LatitudeRef", wide(u"N"));
            set(w.get(), u"System.Photo.DateTaken", taken);
            PROPVARIANT back{};
            ASSERT_EQ(w->GetMetadataByName(u"System.Photo.ExposureTimeDenominator", &back), S_OK);
            EXPECT_EQ(back.ulVal, 500u);
            EXPECT_EQ(w->RemoveMetadataByName(u"System.Photo.Orientation"), WINCODEC_ERR_PROPERTYNOTFOUND);
            EXPECT_EQ(w->SetMetadataByName(u"System.Photo.DateTaken", &back), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
        });
    const auto reader = readerOf(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readBack(reader.get(), u"System.Title"), "Named Title");
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    expectTags(bytes, ".jpg",
               {
                   {"XMP-dc:Title", "Named Title"},
                   {"IFD0:ImageDescription", "Named Title"},
                   {"IFD0:XPTitle", "Named Title"},
                   {"IPTC:ObjectName", "Named Title"},
                   {"XMP-dc:Subject", "sun;sea"},
                   {"IPTC:Keywords", "sun;sea"},
                   {"IFD0:XPKeywords", "sun;sea"},
                   {"IFD0:Rating", "3"},
                   {"XMP-xmp:Rating", "3"},
                   {"ExifIFD:ExposureTime", "1/500"},
                   {"GPS:GPSLatitude", "48 deg 51' 30.00\""},
                   {"GPS:GPSLatitudeRef", "North"},
                   {"ExifIFD:DateTimeOriginal", "2021:06:15 10:20:30"},
               });
}

}  // namespace
