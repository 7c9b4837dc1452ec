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
    auto tags =
        exiftool(bytes, ".jpg",
                 "-IFD0:Make -XMP-dc:Title -XMP-dc:Creator -XMP-dc:Subject -XMP-xmp:Rating -IPTC:Caption-Abstract "
                 "-IPTC:By-line -IPTC:CopyrightNotice -File:Comment");
    EXPECT_EQ(tags["IFD0:Make"], "Writer Make");
    EXPECT_EQ(tags["XMP-dc:Title"], "Written Title");
    EXPECT_EQ(tags["XMP-dc:Creator"], "Ann;Bo");
    EXPECT_EQ(tags["XMP-dc:Subject"], "red;green");
    EXPECT_EQ(tags["XMP-xmp:Rating"], "3");
    EXPECT_EQ(tags["IPTC:Caption-Abstract"], "Written Caption");
    EXPECT_EQ(tags["IPTC:By-line"], "Written Byline");
    EXPECT_EQ(tags["IPTC:CopyrightNotice"], "Written Copyright");
    EXPECT_EQ(tags["File:Comment"], "Written Comment");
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
    auto tags = exiftool(bytes, ".png", "-PNG:Title -PNG:Author -IFD0:Make -XMP-dc:Title");
    EXPECT_EQ(tags["PNG:Title"], "Png Title Again");
    EXPECT_EQ(tags["PNG:Author"], "Png Author");
    EXPECT_EQ(tags["IFD0:Make"], "Png Make");
    EXPECT_EQ(tags["XMP-dc:Title"], "Png Xmp Title");
    if (haveTool("identify")) {
        EXPECT_EQ(independentDecode(bytes, ".png").pixels, ourDecode(bytes).pixels);
    }
}

}  // namespace
