/*
 * Checks the values, types and error codes that a WIC metadata query reader gives for GIF, JPEG,
 * TIFF and PNG fixtures, then the ownership rules of PROPVARIANT. Both tables take one path:
 * readerOf opens the fixture and fetches the container's or a frame's reader, the reader is asked
 * for the row's query, and the outcome is compared with the row. A successful read goes through
 * describe first, so that one text column serves many types. The later tests take a whole block as
 * a reader of its own, query it and enumerate it, and copy a vector of strings.
 */
#include <cstring>

#include "platform/imaging/metadata/MetadataFormats.h"
#include "tests/platform/imaging/wic/WicTestSupport.h"
#include "tests/support/MetadataValues.h"

using namespace wic_test;

namespace {

// A negative frame selects the decoder's reader for the whole container, other numbers the reader
// of that frame. EXPECT is used because gtest's ASSERT macros need a function returning void; a
// failed call leaves the pointer null, and the table tests check it before use.
rt::com_ptr<IWICMetadataQueryReader> readerOf(const char* file, int frame) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (frame < 0) {
        auto decoder = openFixture(file);
        EXPECT_EQ(decoder->GetMetadataQueryReader(reader.put()), S_OK) << file;
    } else {
        EXPECT_EQ(frameOf(file, UINT(frame))->GetMetadataQueryReader(reader.put()), S_OK) << file;
    }
    return reader;
}

// A read value as text, so one table can hold numbers, flags, strings and byte vectors.
std::string describe(const PROPVARIANT& v) {
    // The tag decides which union member may be read. A type without a case is printed as its
    // number, so the failure message shows what came back.
    switch (v.vt) {
        case VT_UI1: return std::to_string(v.bVal);
        case VT_UI2: return std::to_string(v.uiVal);
        case VT_UI4: return std::to_string(v.ulVal);
        // The rationals in the table arrive in this form, with the numerator in the low 32 bits
        // and the denominator in the high 32. 300/1 is 1 * 4294967296 + 300 = 4294967596, and
        // 1/125 is 125 * 4294967296 + 1 = 536870912001.
        case VT_UI8: return std::to_string(v.uhVal.QuadPart);
        // VARIANT_TRUE is -1, not 1, so a reader that stored a plain C++ true would show up here
        // as "bad bool".
        case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == VARIANT_FALSE ? "false" : "bad bool";
        // The string is built straight from the pointer, so an entry with no bytes still has to
        // come back as a terminated empty string and not as null.
        case VT_LPSTR: return v.pszVal;
        case VT_VECTOR | VT_UI1: {
            std::string out;
            // Decimal bytes with single spaces between them and none at the ends: four bytes 3, 1,
            // 3, 0 become "3 1 3 0", and an empty vector becomes "".
            for (ULONG i = 0; i < v.caub.cElems; ++i) out += (i ? " " : "") + std::to_string(v.caub.pElems[i]);
            return out;
        }
        default: return "vt " + std::to_string(v.vt);
    }
}

struct QueryCase {
    const char* file;
    int frame;  // -1: the container
    const char16_t* query;
    // Compared apart from the text, because describe prints 6 alike for VT_UI2 and VT_UI4.
    VARTYPE type;
    const char* value;
};

// Several rows reach one value by different paths, and these must agree: a block with or without
// its [0] index, an id in decimal or hex (0x112 is 274), a sub-directory by name or by the id of
// its pointer entry (exif or 34665), and System.Photo.Orientation or id 274. The type follows the
// file's own storage, so id 273 is VT_UI4 in the classic TIFF and VT_UI8 in the BigTIFF one.
const QueryCase kQueries[] = {
    {"gif_anim.gif", -1, u"/logscrdesc/Width", VT_UI2, "12"},
    {"gif_anim.gif", -1, u"/logscrdesc/Height", VT_UI2, "10"},
    {"gif_anim.gif", -1, u"/logscrdesc/GlobalColorTableFlag", VT_BOOL, "true"},
    {"gif_anim.gif", -1, u"/logscrdesc/GlobalColorTableSize", VT_UI1, "1"},
    {"gif_anim.gif", -1, u"/logscrdesc/BackgroundColorIndex", VT_UI1, "1"},
    {"gif_anim.gif", -1, u"/logscrdesc/PixelAspectRatio", VT_UI1, "49"},
    {"gif_anim.gif", -1, u"/LogScrDesc/width", VT_UI2, "12"},  // names ignore case
    {"gif_anim.gif", -1, u"/logscrdesc/Signature", VT_VECTOR | VT_UI1, "71 73 70 56 57 97"},
    {"gif_anim.gif", -1, u"/[0]appext/Application", VT_VECTOR | VT_UI1, "78 69 84 83 67 65 80 69 50 46 48"},
    {"gif_anim.gif", -1, u"/[0]appext/Data", VT_VECTOR | VT_UI1, "3 1 3 0"},
    {"gif_anim.gif", -1, u"/appext/Data", VT_VECTOR | VT_UI1, "3 1 3 0"},
    {"gif_anim.gif", -1, u"/commentext/TextEntry", VT_LPSTR, "trailing"},
    {"gif_disposals.gif", -1, u"/[0]appext/Application", VT_VECTOR | VT_UI1, "65 78 73 77 69 88 84 83 49 46 48"},
    {"gif_anim.gif", 0, u"/commentext/TextEntry", VT_LPSTR, "first frame"},
    {"gif_anim.gif", 0, u"/grctlext/Delay", VT_UI2, "10"},
    {"gif_anim.gif", 1, u"/grctlext/Disposal", VT_UI1, "1"},
    {"gif_anim.gif", 1, u"/grctlext/TransparencyFlag", VT_BOOL, "true"},
    {"gif_anim.gif", 1, u"/grctlext/TransparentColorIndex", VT_UI1, "3"},
    {"gif_anim.gif", 1, u"/imgdesc/Left", VT_UI2, "2"},
    {"gif_anim.gif", 1, u"/imgdesc/Top", VT_UI2, "1"},
    {"gif_anim.gif", 1, u"/imgdesc/Width", VT_UI2, "5"},
    {"gif_anim.gif", 2, u"/grctlext/UserInputFlag", VT_BOOL, "true"},
    {"gif_anim.gif", 3, u"/imgdesc/LocalColorTableFlag", VT_BOOL, "true"},
    {"gif_anim.gif", 3, u"/imgdesc/InterlaceFlag", VT_BOOL, "true"},
    {"gif_anim.gif", 3, u"/imgdesc/LocalColorTableSize", VT_UI1, "2"},
    {"gif_disposals.gif", 7, u"/grctlext/Disposal", VT_UI1, "7"},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=274}", VT_UI2, "6"},
    {"jpeg_rgb_exif.jpg", 0, u"System.Photo.Orientation", VT_UI2, "6"},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=282}", VT_UI8, "4294967596"},  // 300/1
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=296}", VT_UI2, "2"},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/exif/{ushort=40961}", VT_UI2, "1"},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=34665}/{ushort=40961}", VT_UI2, "1"},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=0x112}", VT_UI2, "6"},
    // A TIFF page's own directory, as ImageMagick and exiftool wrote it, with EXIF and GPS below.
    {"tiff_orientation6.tif", 0, u"/ifd/{ushort=274}", VT_UI2, "6"},
    {"tiff_orientation6.tif", 0, u"System.Photo.Orientation", VT_UI2, "6"},
    {"tiff_orientation6.tif", 0, u"/ifd/{ushort=256}", VT_UI2, "12"},
    {"tiff_orientation6.tif", 0, u"/ifd/{ushort=273}", VT_UI4, "466"},
    {"tiff_orientation6.tif", 0, u"/ifd/{ushort=315}", VT_LPSTR, "tiff fixture"},
    {"tiff_orientation6.tif", 0, u"/ifd/exif/{ushort=33434}", VT_UI8, "536870912001"},  // 1/125
    {"tiff_orientation6.tif", 0, u"/ifd/{ushort=34665}/{ushort=34855}", VT_UI2, "200"},
    {"tiff_orientation6.tif", 0, u"/ifd/gps/{ushort=1}", VT_LPSTR, "N"},
    {"tiff_orientation6.tif", 0, u"/ifd/gps/{ushort=0}", VT_VECTOR | VT_UI1, "2 3 0 0"},
    // Each page answers from its own directory, here big-endian and rewritten by tiffset.
    {"tiff_pages_be.tif", 0, u"System.Photo.Orientation", VT_UI2, "3"},
    {"tiff_pages_be.tif", 1, u"System.Photo.Orientation", VT_UI2, "8"},
    {"tiff_pages_be.tif", 1, u"/ifd/{ushort=257}", VT_UI2, "8"},
    // BigTIFF: 8-byte offsets and LONG8 values.
    {"tiff_orientation6_big.tif", 0, u"System.Photo.Orientation", VT_UI2, "6"},
    {"tiff_orientation6_big.tif", 0, u"/ifd/{ushort=273}", VT_UI8, "16"},
    {"tiff_orientation6_big.tif", 0, u"/ifd/{ushort=315}", VT_LPSTR, "tiff fixture"},
    {"fuzz/tiff_empty_ascii_entry.tif", 0, u"/ifd/{ushort=3}", VT_LPSTR, ""},  // no bytes at all
    {"png_meta_srgb.png", 0, u"/sRGB/RenderingIntent", VT_UI1, "1"},
    {"png_meta_srgb.png", 0, u"/gAMA/ImageGamma", VT_UI4, "45455"},
    {"png_meta_srgb.png", 0, u"/cHRM/WhitePointX", VT_UI4, "31270"},
    {"png_meta_srgb.png", 0, u"/cHRM/RedX", VT_UI4, "64000"},
    {"png_meta_srgb.png", 0, u"/cHRM/BlueY", VT_UI4, "6000"},
};

TEST(QueryReader, ValuesAndTypesOfEachBlock) {
    for (const QueryCase& c : kQueries) {
        auto reader = readerOf(c.file, c.frame);
        ASSERT_TRUE(reader);
        PROPVARIANT value;
        PropVariantInit(&value);
        // Fatal, unlike the two checks after it, since without S_OK there is no value to describe.
        // It leaves the test at once, so rows further down stay unchecked until this one succeeds.
        ASSERT_EQ(reader->GetMetadataByName(c.query, &value), S_OK) << c.file << " " << rt::to_string(c.query);
        EXPECT_EQ(value.vt, c.type) << c.file << " " << rt::to_string(c.query);
        EXPECT_EQ(describe(value), c.value) << c.file << " " << rt::to_string(c.query);
        // Frees the string or byte vector the reader allocated for this row; the next turn of the
        // loop starts with a new variant.
        PropVariantClear(&value);
    }
}

struct BadQuery {
    const char* file;
    int frame;
    const char16_t* query;
    HRESULT expected;
};

// The codes sort the failures. A well-formed path that leads to nothing is PROPERTYNOTFOUND,
// broken syntax or an id that doesn't fit its type is INVALIDQUERYREQUEST (70000 is above the
// ushort limit of 65535), and a stray # is INVALIDQUERYCHARACTER. A System name that can't be
// resolved for the container is PROPERTYNOTSUPPORTED, while one that is known there but has no
// value in the file is PROPERTYNOTFOUND, as the two orientation rows show.
const BadQuery kBadQueries[] = {
    {"gif_anim.gif", -1, u"/logscrdesc/Nope", WINCODEC_ERR_PROPERTYNOTFOUND},
    {"gif_anim.gif", -1, u"/[1]appext/Data", WINCODEC_ERR_PROPERTYNOTFOUND},
    {"gif_anim.gif", -1, u"/imgdesc/Left", WINCODEC_ERR_PROPERTYNOTFOUND},  // a frame block
    {"gif_anim.gif", -1, u"/logscrdesc/Width/More", WINCODEC_ERR_PROPERTYNOTFOUND},
    {"gif_anim.gif", -1, u"/", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"//Width", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/[x]appext", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/[0appext", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/{ushort=}", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/{ushort=70000}", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/{nosuchtype=1}", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/{ushort=1", WINCODEC_ERR_INVALIDQUERYREQUEST},
    {"gif_anim.gif", -1, u"/logscrdesc/Wi#dth", WINCODEC_ERR_INVALIDQUERYCHARACTER},
    {"gif_anim.gif", -1, u"/logscr#desc", WINCODEC_ERR_INVALIDQUERYCHARACTER},
    {"gif_anim.gif", -1, u"System.Photo.Orientation", WINCODEC_ERR_PROPERTYNOTSUPPORTED},
    {"jpeg_rgb_exif.jpg", 0, u"System.No.Such", WINCODEC_ERR_PROPERTYNOTSUPPORTED},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ushort=9999}", WINCODEC_ERR_PROPERTYNOTFOUND},
    {"jpeg_rgb_exif.jpg", 0, u"/app1/ifd/{ulong=274}", WINCODEC_ERR_PROPERTYNOTFOUND},  // ids are typed
    {"jpeg_rgb.jpg", 0, u"System.Photo.Orientation", WINCODEC_ERR_PROPERTYNOTFOUND},
    {"png_rgb8.png", 0, u"/sRGB/RenderingIntent", WINCODEC_ERR_PROPERTYNOTFOUND},
};

TEST(QueryReader, BadAndMissingQueries) {
    for (const BadQuery& c : kBadQueries) {
        auto reader = readerOf(c.file, c.frame);
        ASSERT_TRUE(reader);
        PROPVARIANT value;
        PropVariantInit(&value);
        EXPECT_EQ(reader->GetMetadataByName(c.query, &value), c.expected) << c.file << " " << rt::to_string(c.query);
        // A failed query has to leave the variant empty, which is why this loop needs no clear.
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
    // Both arguments are null here, but the next call shows that a null value alone is accepted,
    // so the error comes from the missing name.
    EXPECT_EQ(readerOf("gif_anim.gif", -1)->GetMetadataByName(nullptr, nullptr), E_INVALIDARG);
    // A null value only tests for presence.
    EXPECT_EQ(readerOf("gif_anim.gif", -1)->GetMetadataByName(u"/logscrdesc/Width", nullptr), S_OK);
}

TEST(QueryReader, ContainersWithoutReaders) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    EXPECT_EQ(frameOf("bmp_24bit.bmp")->GetMetadataQueryReader(reader.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(frameOf("ico_multi.ico")->GetMetadataQueryReader(reader.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    // For JPEG the metadata hangs on the frame: this same file gives a reader for frame 0 in the
    // table above, but none for its container.
    EXPECT_EQ(openFixture("jpeg_rgb.jpg")->GetMetadataQueryReader(reader.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    // The three calls share one pointer, so this shows that none of them left a reader behind
    // along with its error code.
    EXPECT_FALSE(reader);
}

TEST(QueryReader, BlocksReadAsNestedReaders) {
    auto root = readerOf("jpeg_rgb_exif.jpg", 0);
    GUID format;
    root->GetContainerFormat(&format);
    EXPECT_EQ(format, GUID_ContainerFormatJpeg);

    PROPVARIANT value;
    PropVariantInit(&value);
    // A path that stops at a block, with no item after it, returns the block itself as an
    // interface pointer.
    ASSERT_EQ(root->GetMetadataByName(u"/app1/ifd", &value), S_OK);
    ASSERT_EQ(value.vt, VT_UNKNOWN);
    rt::com_ptr<IWICMetadataQueryReader> ifd;
    // QueryInterface adds a reference of its own, so ifd stays usable after the clear below
    // releases the one held by the variant.
    ASSERT_EQ(value.punkVal->QueryInterface(IWICMetadataQueryReader::iid, ifd.put_void()), S_OK);
    PropVariantClear(&value);

    ifd->GetContainerFormat(&format);
    EXPECT_EQ(format, GUID_MetadataFormatIfd);
    // The location is the full path from the root, although queries on this reader start at the
    // block.
    EXPECT_EQ(readString([&](UINT n, WCHAR* b, UINT* a) { return ifd->GetLocation(n, b, a); }), u"/app1/ifd");
    UINT length = 0;
    WCHAR shortBuffer[3];
    // The path has 9 characters and a terminator, so 10 are needed and a buffer of 3 has to be
    // refused.
    EXPECT_EQ(ifd->GetLocation(3, shortBuffer, &length), WINCODEC_ERR_INSUFFICIENTBUFFER);

    // The path is relative to the block: the root needs /app1/ifd in front of the same id.
    ASSERT_EQ(ifd->GetMetadataByName(u"/{ushort=274}", &value), S_OK);
    // A plain number owns no memory, so the variant can be used again below without a clear.
    EXPECT_EQ(value.uiVal, 6);
    // Policy names belong to the root reader only.
    EXPECT_EQ(ifd->GetMetadataByName(u"System.Photo.Orientation", &value), WINCODEC_ERR_PROPERTYNOTSUPPORTED);

    ASSERT_EQ(ifd->GetMetadataByName(u"/exif", &value), S_OK);
    rt::com_ptr<IWICMetadataQueryReader> exif;
    ASSERT_EQ(value.punkVal->QueryInterface(IWICMetadataQueryReader::iid, exif.put_void()), S_OK);
    PropVariantClear(&value);
    exif->GetContainerFormat(&format);
    EXPECT_EQ(format, GUID_MetadataFormatExif);
}

using test_support::queryNames;

TEST(QueryReader, EnumeratesItsBlocksAndItems) {
    // The comparison includes the order. Names come back without an index and with a leading
    // slash, in the form a query takes.
    EXPECT_EQ(queryNames(readerOf("gif_anim.gif", -1).get()),
              (std::vector<std::string>{"/logscrdesc", "/appext", "/commentext"}));
    // A GIF stream stores the graphic control extension ahead of the image descriptor, so the
    // order expected here is the reader's own and not that of the file.
    EXPECT_EQ(queryNames(readerOf("gif_anim.gif", 1).get()), (std::vector<std::string>{"/imgdesc", "/grctlext"}));

    PROPVARIANT value;
    PropVariantInit(&value);
    // The frame's reader is a temporary, released at the end of this statement. The block reader
    // in the variant has to work without it.
    ASSERT_EQ(readerOf("gif_anim.gif", 1)->GetMetadataByName(u"/grctlext", &value), S_OK);
    rt::com_ptr<IWICMetadataQueryReader> control;
    value.punkVal->QueryInterface(IWICMetadataQueryReader::iid, control.put_void());
    PropVariantClear(&value);
    EXPECT_EQ(queryNames(control.get()), (std::vector<std::string>{"/Disposal", "/UserInputFlag", "/TransparencyFlag",
                                                                   "/Delay", "/TransparentColorIndex"}));
    auto tags = queryNames(readerOf("jpeg_rgb_exif.jpg", 0).get());
    EXPECT_EQ(tags, (std::vector<std::string>{"/app0", "/app1"}));  // JFIF, then EXIF
}

TEST(PropVariant, CopyIsDeepAndClearFreesEverything) {
    PROPVARIANT strings{};
    strings.vt = VT_VECTOR | VT_LPWSTR;
    strings.calpwstr.cElems = 2;
    // PropVariantClear frees with the COM task allocator, so the array and both strings have to
    // come from CoTaskMemAlloc.
    strings.calpwstr.pElems = static_cast<LPWSTR*>(CoTaskMemAlloc(2 * sizeof(LPWSTR)));
    for (int i = 0; i < 2; ++i) {
        // Three characters: two letters and the terminator, which the memcpy below takes from the
        // literal.
        strings.calpwstr.pElems[i] = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(char16_t)));
        std::memcpy(strings.calpwstr.pElems[i], i ? u"bb" : u"aa", 3 * sizeof(char16_t));
    }
    // Left uninitialised on purpose: PropVariantCopy has to overwrite its destination without
    // reading or freeing what was there.
    PROPVARIANT copy;
    ASSERT_EQ(PropVariantCopy(&copy, &strings), S_OK);
    ASSERT_EQ(copy.vt, VT_VECTOR | VT_LPWSTR);
    EXPECT_NE(copy.calpwstr.pElems, strings.calpwstr.pElems);
    // A new array alone isn't enough. If the strings were shared, clearing both variants would
    // free them twice.
    EXPECT_NE(copy.calpwstr.pElems[1], strings.calpwstr.pElems[1]);
    EXPECT_EQ(std::u16string(copy.calpwstr.pElems[1]), u"bb");
    // The source goes first, so the read of the copy two lines down would touch freed memory if
    // anything were still shared.
    PropVariantClear(&strings);
    EXPECT_EQ(strings.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(copy.calpwstr.pElems[0]), u"aa");
    PropVariantClear(&copy);
    EXPECT_EQ(PropVariantCopy(nullptr, &copy), E_INVALIDARG);
}

}  // namespace
