// Metadata that exiftool wrote (tools/fixtures/make_metadata_fixtures.sh) reads back through each
// container's query reader, by path, with the value exiftool was given.
#include <cstdio>
#include <string>

#include "tests/platform/imaging/wic/WicTestSupport.h"

using namespace wic_test;

namespace {

// A value as text: strings as they stand, rationals as n/d, vectors joined by ';'.
std::string describe(const PROPVARIANT& v) {
    // Puts the separator before each element but the first, so two keywords give "one;two" and an
    // empty vector gives an empty string.
    auto join = [](ULONG n, auto element) {
        std::string out;
        for (ULONG i = 0; i < n; ++i) out += (i ? ";" : "") + element(i);
        return out;
    };
    // The variant is only read here; its strings stay owned by the caller, which has to clear it
    // afterwards.
    switch (v.vt) {
        case VT_UI1: return std::to_string(v.bVal);
        case VT_UI2: return std::to_string(v.uiVal);
        case VT_UI4: return std::to_string(v.ulVal);
        case VT_I4: return std::to_string(v.lVal);
        // An unsigned rational is packed with the numerator in the low 32 bits and the denominator
        // in the high 32. 0x000000FA00000001 prints as "1/250".
        case VT_UI8:
            return std::to_string(v.uhVal.QuadPart & 0xFFFFFFFF) + "/" + std::to_string(v.uhVal.QuadPart >> 32);
        // Each half is narrowed to 32 bits before printing so that its own sign shows: a low half
        // of 0xFFFFFFFF with a high half of 3 prints as "-1/3", where the unsigned form would give
        // 4294967295/3.
        case VT_I8:
            return std::to_string(std::int32_t(v.hVal.QuadPart & 0xFFFFFFFF)) + "/" +
                   std::to_string(std::int32_t(v.hVal.QuadPart >> 32));
        case VT_LPSTR: return v.pszVal;
        case VT_LPWSTR: return rt::to_string(v.pwszVal);
        // VT_VECTOR is a flag combined with the element type, so each vector type needs a case of
        // its own and doesn't fall into the scalar one.
        case VT_VECTOR | VT_LPSTR:
            return join(v.calpstr.cElems, [&](ULONG i) { return std::string(v.calpstr.pElems[i]); });
        case VT_VECTOR | VT_LPWSTR:
            return join(v.calpwstr.cElems, [&](ULONG i) { return rt::to_string(v.calpwstr.pElems[i]); });
        // Elements are unpacked like the scalar VT_UI8 above, so a vector of rationals reads as
        // n/d;n/d.
        case VT_VECTOR | VT_UI8:
            return join(v.cauh.cElems, [&](ULONG i) {
                const auto q = v.cauh.pElems[i].QuadPart;
                return std::to_string(q & 0xFFFFFFFF) + "/" + std::to_string(q >> 32);
            });
        case VT_VECTOR | VT_UI4: return join(v.caul.cElems, [&](ULONG i) { return std::to_string(v.caul.pElems[i]); });
        // Four fixed decimals absorb the rounding left by turning degrees, minutes and seconds
        // into one number, so a latitude can be compared as the text "48.8584".
        case VT_R8: {
            char text[32];
            std::snprintf(text, sizeof text, "%.4f", v.dblVal);
            return text;
        }
        // The two halves are printed as they are stored, with no time zone applied. The DateTaken
        // row, 30892496:288189184, is 132682260300000000 units of 100 ns since 1601, which is
        // 2021-06-15 10:20:30, the same clock time as the EXIF string in kPaths.
        case VT_FILETIME:
            return "filetime " + std::to_string(v.filetime.dwHighDateTime) + ":" +
                   std::to_string(v.filetime.dwLowDateTime);
        // A type not handled above becomes text too, so a mismatch reports which type came back;
        // an empty variant gives "vt 0".
        default: return "vt " + std::to_string(v.vt);
    }
}

// One expectation, used by both tables: query holds either a metadata path or a property name,
// since the reader takes both through the same call.
struct Case {
    const char* file;
    const char16_t* query;
    // Compared with the text from read, so it has to follow the format of describe, or be "hr "
    // and a signed decimal status where the query should fail.
    const char* value;
};

// The roots differ by container: EXIF sits under /app1/ifd in JPEG but /ifd elsewhere, and XMP
// under /ifd/xmp in TIFF and HEIC but /xmp in the others. {ushort=N} picks a tag by number and
// {ulong=N} an array item counted from zero, so dc:creator/{ulong=1} is the second creator. The
// IPTC names appear in lower and mixed case, and both have to match.
const Case kPaths[] = {
    {"meta_photo.jpg", u"/app1/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.jpg", u"/app1/ifd/{ushort=315}", "Exif Artist"},
    {"meta_photo.jpg", u"/app1/ifd/exif/{ushort=33434}", "1/250"},
    {"meta_photo.jpg", u"/app1/ifd/exif/{ushort=34855}", "400"},
    {"meta_photo.jpg", u"/app1/ifd/exif/{ushort=36867}", "2021:06:15 10:20:30"},
    {"meta_photo.jpg", u"/app1/ifd/exif/{ushort=42036}", "Fixture 35mm"},
    {"meta_photo.jpg", u"/app1/ifd/gps/{ushort=1}", "N"},
    {"meta_photo.jpg", u"/app1/ifd/gps/{ushort=18}", "WGS-84"},
    {"meta_photo.jpg", u"/xmp/dc:title/x-default", "Xmp Title"},
    {"meta_photo.jpg", u"/xmp/dc:creator/{ulong=1}", "Second Creator"},
    {"meta_photo.jpg", u"/xmp/dc:subject/{ulong=0}", "alpha"},
    {"meta_photo.jpg", u"/xmp/dc:rights/x-default", "Xmp Rights"},
    {"meta_photo.jpg", u"/xmp/xmp:Rating", "4"},
    {"meta_photo.jpg", u"/app13/irb/8bimiptc/iptc/caption", "Iptc Caption"},
    {"meta_photo.jpg", u"/app13/irb/8bimiptc/iptc/by-line", "Iptc Byline"},
    {"meta_photo.jpg", u"/app13/irb/8bimiptc/iptc/keywords", "one;two"},
    {"meta_photo.jpg", u"/app13/irb/8bimiptc/iptc/copyright notice", "Iptc Copyright"},
    {"meta_photo.jpg", u"/app13/irb/8bimiptc/iptc/Object Name", "Iptc Object"},
    {"meta_photo.jpg", u"/com/TextEntry", "Jpeg Comment"},
    {"meta_photo.tif", u"/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.tif", u"/ifd/exif/{ushort=33434}", "1/250"},
    {"meta_photo.tif", u"/ifd/gps/{ushort=3}", "E"},
    {"meta_photo.tif", u"/ifd/xmp/dc:title/x-default", "Xmp Title"},
    {"meta_photo.tif", u"/ifd/xmp/dc:subject/{ulong=1}", "beta"},
    {"meta_photo.tif", u"/ifd/iptc/caption", "Iptc Caption"},
    {"meta_photo.tif", u"/ifd/iptc/keywords", "one;two"},
    {"meta_photo.png", u"/[*]tEXt/{str=Title}", "Png Title"},
    {"meta_photo.png", u"/[*]tEXt/{str=Author}", "Png Author"},
    {"meta_photo.png", u"/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.png", u"/ifd/exif/{ushort=33434}", "1/250"},
    {"meta_photo.png", u"/iTXt/Keyword", "XML:com.adobe.xmp"},
    {"meta_photo.png", u"/xmp/dc:title/x-default", "Xmp Title"},
    {"meta_photo.webp", u"/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.webp", u"/ifd/gps/{ushort=1}", "N"},
    {"meta_photo.webp", u"/xmp/dc:title/x-default", "Xmp Title"},
    {"meta_photo.heic", u"/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.heic", u"/ifd/exif/{ushort=33434}", "1/250"},
    {"meta_photo.heic", u"/ifd/xmp/dc:title/x-default", "Xmp Title"},
    {"meta_photo.heic", u"/ifd/xmp/dc:creator/{ulong=0}", "First Creator"},
    {"meta_photo.jxr", u"/ifd/{ushort=271}", "Fixture Cameras"},
    {"meta_photo.jxr", u"/ifd/exif/{ushort=33434}", "1/250"},
    {"meta_photo.jxr", u"/ifd/exif/{ushort=36867}", "2021:06:15 10:20:30"},
    {"meta_photo.jxr", u"/ifd/gps/{ushort=1}", "N"},
    {"meta_photo.jxr", u"/xmp/dc:title/x-default", "Xmp Title"},
};

// Turns each outcome into text, failures included, so that one string comparison serves both
// tables. The file is opened again for each row, so no row depends on an earlier one.
std::string read(const Case& c) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    // Has its own text, so a frame without a query reader isn't mistaken for a failed query.
    if (frameOf(c.file, 0)->GetMetadataQueryReader(reader.put()) < 0) return "no reader";
    PROPVARIANT v{};
    const HRESULT hr = reader->GetMetadataByName(c.query, &v);
    // The status prints as a signed number: 0x88982F40 becomes "hr -2003292352". Rows that expect
    // a failure therefore pin the exact code.
    if (hr < 0) return "hr " + std::to_string(hr);
    // The text has to be copied out before PropVariantClear, which frees the strings the variant
    // points to.
    std::string text = describe(v);
    PropVariantClear(&v);
    return text;
}

// EXPECT lets the remaining rows run after a mismatch, and the file and query in the message tell
// which row failed.
TEST(MetadataFixtures, ExiftoolValuesReadBackByPath) {
    for (const Case& c : kPaths) EXPECT_EQ(read(c), c.value) << c.file << " " << rt::to_string(c.query);
}

// The same values by property name: each name tries its queries in order (EXIF, then IPTC or
// XMP, as the platform's policies have it) and hands the value over in the name's own type.
const Case kNames[] = {
    {"meta_photo.jpg", u"System.Photo.CameraManufacturer", "Fixture Cameras"},
    {"meta_photo.jpg", u"System.Photo.CameraModel", "FX-1"},
    {"meta_photo.jpg", u"System.Photo.ExposureTimeNumerator", "1"},
    {"meta_photo.jpg", u"System.Photo.ExposureTimeDenominator", "250"},
    {"meta_photo.jpg", u"System.Photo.ExposureBiasNumerator", "-1"},
    {"meta_photo.jpg", u"System.Photo.ExposureBiasDenominator", "3"},
    {"meta_photo.jpg", u"System.Photo.FNumberNumerator", "14"},
    {"meta_photo.jpg", u"System.Photo.ISOSpeed", "400"},
    {"meta_photo.jpg", u"System.Photo.Flash", "16"},
    {"meta_photo.jpg", u"System.Photo.MeteringMode", "5"},
    {"meta_photo.jpg", u"System.Photo.LensModel", "Fixture 35mm"},
    {"meta_photo.jpg", u"System.Photo.Orientation", "1"},
    {"meta_photo.jpg", u"System.Photo.DateTaken", "filetime 30892496:288189184"},
    {"meta_photo.jpg", u"System.GPS.LatitudeRef", "N"},
    {"meta_photo.jpg", u"System.GPS.LatitudeDecimal", "48.8584"},
    {"meta_photo.jpg", u"System.GPS.LongitudeDecimal", "2.2945"},
    {"meta_photo.jpg", u"System.GPS.AltitudeNumerator", "35"},
    {"meta_photo.jpg", u"System.GPS.MapDatum", "WGS-84"},
    {"meta_photo.jpg", u"System.ApplicationName", "fixture script"},
    {"meta_photo.jpg", u"System.Title", "Xmp Title"},
    {"meta_photo.jpg", u"System.Author", "First Creator;Second Creator"},
    {"meta_photo.jpg", u"System.Keywords", "alpha;beta"},
    {"meta_photo.jpg", u"System.Copyright", "Exif Copyright"},
    {"meta_photo.jpg", u"System.Subject", "Xmp Description"},
    {"meta_photo.jpg", u"System.SimpleRating", "4"},
    {"meta_iptc.jpg", u"System.Subject", "Iptc Caption"},
    {"meta_iptc.jpg", u"System.Author", "Iptc Byline"},
    {"meta_iptc.jpg", u"System.Keywords", "one;two"},
    {"meta_iptc.jpg", u"System.Copyright", "Iptc Copyright"},
    {"meta_iptc.jpg", u"System.Title", "Iptc Object"},
    {"meta_iptc.jpg", u"System.Photo.CameraModel", "hr -2003292352"},  // WINCODEC_ERR_PROPERTYNOTFOUND
    {"meta_photo.tif", u"System.Photo.CameraManufacturer", "Fixture Cameras"},
    {"meta_photo.tif", u"System.Photo.FocalLengthNumerator", "35"},
    {"meta_photo.tif", u"System.Title", "Xmp Title"},
    {"meta_photo.tif", u"System.Keywords", "alpha;beta"},
    {"meta_photo.tif", u"System.Subject", "Xmp Description"},
    {"meta_photo.png", u"System.Photo.CameraModel", "FX-1"},
    {"meta_photo.png", u"System.Title", "Xmp Title"},
    {"meta_photo.webp", u"System.Photo.ISOSpeed", "400"},
    {"meta_photo.webp", u"System.Author", "First Creator;Second Creator"},
    {"meta_photo.heic", u"System.GPS.LatitudeRef", "N"},
    {"meta_photo.heic", u"System.Keywords", "alpha;beta"},
    {"meta_photo.jxr", u"System.Photo.CameraModel", "FX-1"},
    {"meta_photo.jxr", u"System.Photo.ISOSpeed", "400"},
    {"meta_photo.jxr", u"System.GPS.LatitudeDecimal", "48.8584"},
    {"meta_photo.jxr", u"System.Title", "Xmp Title"},
    {"gif_anim.gif", u"System.Title", "hr -2003292351"},  // WINCODEC_ERR_PROPERTYNOTSUPPORTED
};

TEST(MetadataFixtures, ExiftoolValuesReadBackByName) {
    for (const Case& c : kNames) EXPECT_EQ(read(c), c.value) << c.file << " " << rt::to_string(c.query);
}

}  // namespace
