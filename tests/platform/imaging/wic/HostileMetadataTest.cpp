// Metadata built to break its readers, spliced into a sound JPEG: every case leaves the picture
// readable and the hostile block absent or cut short, in bounded time.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/imaging/wic/WicTestSupport.h"

using namespace wic_test;

namespace {

// Decodes a JPEG from memory through WIC after splicing a damaged EXIF, XMP, IPTC or Photoshop
// block into it. The tests build a payload from the small string helpers, withSegment wraps it as
// a marker segment, and the calls then run decoder, frame, query reader, query, since each object
// comes from the one before. The picture is read afresh from FIXTURE_DIR for each segment, so
// cases share no bytes. A missing fixture reads as an empty string, and the insert at offset 2
// then throws.
std::string fixtureBytes(const char* name) {
    std::ifstream file(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The JPEG with one more marker segment right after SOI (payload up to 65533 bytes).
std::string withSegment(int marker, const std::string& payload) {
    std::string jpeg = fixtureBytes("jpeg_rgb.jpg");
    // The JPEG length field counts its own two bytes, so 65533 payload bytes give 65535, the most
    // 16 bits hold. Longer payloads are cut: the nested XML case repeats 23 bytes 3000 times,
    // 69000 in all, and loses its tail.
    const std::size_t length = std::min<std::size_t>(payload.size(), 65533) + 2;
    std::string segment{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)};
    segment += payload.substr(0, length - 2);
    return jpeg.insert(2, segment);
}

// Big-endian, as Photoshop resources store numbers: be16(1028) gives 04 04.
std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The explicit lengths keep the closing NUL, which is part of each identifier and would be dropped
// if the literal were measured as a C string.
const std::string kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kPhotoshopId("Photoshop 3.0\0", 14);

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One damaged block; marker is the second byte of the segment marker, 0xE1 for APP1 or 0xED for
// APP13.
struct Hostile {
    const char* what;
    int marker;
    std::string payload;
    const char16_t* query;  // must fail to read
};

TEST(HostileMetadata, BlocksThatLieReadAsAbsent) {
    const std::string rdf =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'>";
    // Sizes lie in different ways: a resource claims 0xFFFFFFF0 bytes but holds one, and a name
    // claims 255 but has three. In the entity case each level multiplies by ten, so d is 10000
    // characters and the four references ask for 40000.
    const Hostile cases[] = {
        {"nested XML", 0xE1, kXmpId + rdf + repeat("<dc:a><rdf:Bag><rdf:li>", 3000), u"/xmp"},
        {"entity expansion", 0xE1,
         kXmpId +
             "<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
             "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>" +
             rdf + "<dc:format>&d;&d;&d;&d;</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>",
         u"/xmp/dc:format"},
        {"unclosed XML", 0xE1, kXmpId + rdf + "<dc:format>text</dc:form", u"/xmp"},
        {"not XML", 0xE1, kXmpId + repeat("\x01\xFF<", 1000), u"/xmp"},
        {"resource past the end", 0xED, kPhotoshopId + "8BIM" + be16(1028) + be16(0) + be32(0xFFFFFFF0) + "x",
         u"/app13/irb"},
        {"IPTC length past the end", 0xED,
         kPhotoshopId + "8BIM" + be16(1028) + be16(0) + be32(9) + "\x1C\x02\x78\x80\x04\xFF\xFF\xFF\xFF",
         u"/app13/irb/8bimiptc/iptc/caption"},
        {"IPTC length of five bytes", 0xED,
         kPhotoshopId + "8BIM" + be16(1028) + be16(0) + be32(10) + "\x1C\x02\x78\x80\x05\x00\x00\x00\x00\x01",
         u"/app13/irb/8bimiptc/iptc/caption"},
        {"resource name past the end", 0xED, kPhotoshopId + "8BIM" + be16(1028) + "\xFF" + "abc", u"/app13/irb"},
        {"cyclic IFDs", 0xE1,
         std::string("Exif\0\0II*\0\x08\0\0\0", 14) + "\x01\0" + "\x69\x87\x04\0\x01\0\0\0\x08\0\0\0" + "\x08\0\0\0",
         u"/app1/ifd/exif/exif/exif/{ushort=1}"},
        {"entries past the end", 0xE1,
         std::string("Exif\0\0II*\0\x08\0\0\0", 14) + "\xFF\xFF" + repeat("\x0F\x01\x02\0", 4),
         u"/app1/ifd/{ushort=271}"},
    };
    for (const Hostile& c : cases) {
        // The clock starts before the JPEG is built, so the two-second limit covers splicing,
        // opening and both queries.
        const auto started = std::chrono::steady_clock::now();
        rt::com_ptr<IWICBitmapDecoder> decoder;
        // ASSERT ends the whole test here, because the next call would go through an empty decoder
        // pointer.
        ASSERT_EQ(factory()->CreateDecoderFromStream(memoryStream(withSegment(c.marker, c.payload)).get(), nullptr,
                                                     WICDecodeMetadataCacheOnDemand, decoder.put()),
                  S_OK)
            << c.what;
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK) << c.what;
        rt::com_ptr<IWICMetadataQueryReader> reader;
        ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK) << c.what;
        PROPVARIANT value{};
        EXPECT_LT(reader->GetMetadataByName(c.query, &value), 0) << c.what;
        // Leaves the variant empty again so the next query can reuse it.
        PropVariantClear(&value);
        // A lookup by name has to end in exactly this code, not in a parse error from the damaged
        // block.
        EXPECT_EQ(reader->GetMetadataByName(u"System.Title", &value), WINCODEC_ERR_PROPERTYNOTFOUND) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.what;
    }
}

// The dc:format value stands before the nesting, so a reader that kept what it had parsed before
// giving up would find "ok" and fail the test.
TEST(HostileMetadata, DeepXmpIsCutAtItsDepthNotRecursedInto) {
    // Well-formed but nested far past what a reader takes: refused whole, quickly.
    const std::string rdf =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>ok</dc:format>";
    // With parseType='Resource' a property holds other properties directly, so each opening tag
    // adds one level, 2000 in total.
    std::string deep = repeat("<dc:a rdf:parseType='Resource'>", 2000) + repeat("</dc:a>", 2000);
    rt::com_ptr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(
        factory()->CreateDecoderFromStream(
            memoryStream(withSegment(0xE1, kXmpId + rdf + deep + "</rdf:Description></rdf:RDF></x:xmpmeta>")).get(),
            nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
        S_OK);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    EXPECT_EQ(reader->GetMetadataByName(u"/xmp/dc:format", nullptr), WINCODEC_ERR_PROPERTYNOTFOUND);
}

}  // namespace
