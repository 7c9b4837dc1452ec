#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WicSupport.h"
#include "component/ImageInfoReadWriteCore/ImageMetadataReaderHelper.h"
#include "component/ImageInfoReadWriteCore/MetadataQueryTables.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/vector.h"
#include "platform/runtime/implements.h"
#include "tests/support/HresultOf.h"
#include "tests/support/MetadataValues.h"

using namespace OrvinellComponent::ImageInfoReadWriteCore;
using namespace wic_support;
using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;
using Windows::Foundation::Collections::ValueSet;

namespace {

// A value in a short readable form, so that tables of expected values stay one line a case.
std::string Show(const rt::IInspectable& object) {
    const auto value = object.try_as<IPropertyValue>();
    if (!value) return "<object>";
    switch (value.Type()) {
        case PropertyType::String: return "\"" + rt::to_string(value.GetString().view()) + "\"";
        case PropertyType::UInt32: return "u32 " + std::to_string(value.GetUInt32());
        case PropertyType::UInt16: return "u16 " + std::to_string(value.GetUInt16());
        case PropertyType::Boolean: return value.GetBoolean() ? "true" : "false";
        case PropertyType::Double: {
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", value.GetDouble());
            return text;
        }
        case PropertyType::StringArray: {
            rt::com_array<rt::hstring> items;
            value.GetStringArray(items);
            std::string s = "[";
            for (const auto& i : items) s += (s.size() > 1 ? ", \"" : "\"") + rt::to_string(i.view()) + "\"";
            return s + "]";
        }
        case PropertyType::UInt32Array: {
            rt::com_array<std::uint32_t> items;
            value.GetUInt32Array(items);
            std::string s = "u32[";
            for (const auto i : items) s += (s.size() > 4 ? " " : "") + std::to_string(i);
            return s + "]";
        }
        default: return "type " + std::to_string(static_cast<int>(value.Type()));
    }
}

auto Names(std::vector<rt::hstring> names) { return rt::single_threaded_vector<rt::hstring>(std::move(names)); }

ValueSet ReadFrameNames(const char* fixture, std::vector<rt::hstring> names, bool asContainer = false) {
    const auto factory = Factory();
    const auto decoder = DecoderOver(factory.get(), FixtureBytes(fixture));
    const auto frame = FrameOf(decoder.get());
    ValueSet result;
    if (asContainer)
        ReadMetadata(GetQueryReader(frame.get()).get(), nullptr, nullptr, Names(std::move(names)), result);
    else
        ReadMetadata(GetQueryReader(frame.get()).get(), factory.get(), frame.get(), Names(std::move(names)), result);
    return result;
}

std::vector<std::u16string> Strings(const std::vector<std::u16string_view>& queries) {
    return {queries.begin(), queries.end()};
}

// A query reader over a few stored values that logs every query asked.
class StoredValues : public rt::implements<StoredValues, IWICMetadataQueryReader> {
public:
    GUID container = GUID_ContainerFormatJpeg;
    std::map<std::u16string, PROPVARIANT> values;  // elements owned by the test's vectors
    std::vector<std::u16string> asked;
    HRESULT failure = WINCODEC_ERR_PROPERTYNOTFOUND;

    HRESULT GetContainerFormat(GUID* format) noexcept override {
        *format = container;
        return S_OK;
    }
    HRESULT GetLocation(UINT, WCHAR*, UINT*) noexcept override { return E_NOTIMPL; }
    HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept override {
        asked.emplace_back(name);
        const auto it = values.find(name);
        return it == values.end() ? failure : PropVariantCopy(value, &it->second);
    }
    HRESULT GetEnumerator(IEnumString**) noexcept override { return E_NOTIMPL; }
};

PROPVARIANT UInt32s(std::vector<std::uint32_t>& items) {
    PROPVARIANT v{};
    v.vt = VT_VECTOR | VT_UI4;
    v.caul = {static_cast<ULONG>(items.size()), items.data()};
    return v;
}

}  // namespace

TEST(MetadataQueryTables, ListsPerOperationAndContainer) {
    using L = std::vector<std::u16string>;
    const auto* heif = QueryTableFor(GUID_ContainerFormatHeif);
    const auto* gif = QueryTableFor(GUID_ContainerFormatGif);
    const auto* png = QueryTableFor(GUID_ContainerFormatPng);
    ASSERT_TRUE(heif && gif && png);
    EXPECT_EQ(QueryTableFor(GUID_ContainerFormatJpeg), nullptr);
    EXPECT_EQ(QueryTableFor(GUID_ContainerFormatTiff), nullptr);

    EXPECT_EQ(Strings(ReadQueries(gif, u"System.Title")), L{u"/commentext/TextEntry"});
    EXPECT_EQ(Strings(ReadQueries(nullptr, u"System.Title")), L{u"System.Title"});
    EXPECT_EQ(Strings(ReadQueries(gif, u"System.title")), L{u"System.title"});  // exact names only
    EXPECT_EQ(Strings(ReadQueries(heif, u"System.Title ")), L{u"System.Title "});
    EXPECT_EQ(Strings(ReadQueries(heif, u"System.Keywords")),
              (L{u"/ifd/iptc/keywords", u"/ifd/xmp/dc:subject", u"/ifd/xmp/MicrosoftPhoto:LastKeywordXMP",
                 u"/ifd/{ushort=40094}", u"/ifd/irb/8bimiptc/iptc/keywords"}));
    EXPECT_EQ(Strings(ReadQueries(heif, u"System.Rating")),
              (L{u"/ifd/{ushort=18249}", u"/ifd/xmp/MicrosoftPhoto:Rating"}));
    EXPECT_EQ(Strings(WriteQueries(heif, u"System.Author")),
              (L{u"/ifd/xmp/dc:creator", u"/ifd/iptc/by-line", u"/ifd/{ushort=315}", u"/ifd/{ushort=40093}"}));
    EXPECT_EQ(Strings(RemoveOnWriteQueries(heif, u"System.Author")), L{u"/ifd/irb/8bimiptc/iptc/by-line"});
    EXPECT_EQ(Strings(RemoveOnWriteQueries(heif, u"System.Rating")), L{});
    EXPECT_EQ(Strings(RemoveOnWriteQueries(nullptr, u"System.Title")), L{});
    EXPECT_EQ(Strings(RemoveQueries(gif, u"System.Title")), L{u"/commentext"});
    EXPECT_EQ(Strings(RemoveQueries(heif, u"System.Title")),
              (L{u"/ifd/xmp/dc:title", u"/ifd/{ushort=270}", u"/ifd/xmp/dc:description", u"/ifd/iptc/caption",
                 u"/ifd/{ushort=40091}", u"/ifd/irb/8bimiptc/iptc/caption"}));
    EXPECT_EQ(Strings(RemoveQueries(png, u"System.Author")), L{u"/[*]tEXt/{str=Author}"});
    EXPECT_EQ(Strings(WriteQueries(png, u"System.Keywords")), L{u"System.Keywords"});
}

TEST(MetadataQueryTables, TypesAnsiTextAndContainerLevelKeys) {
    const auto* heif = QueryTableFor(GUID_ContainerFormatHeif);
    const auto* gif = QueryTableFor(GUID_ContainerFormatGif);
    const auto* png = QueryTableFor(GUID_ContainerFormatPng);
    EXPECT_EQ(ReadValueType(u"System.Author"), PropertyType::StringArray);
    EXPECT_EQ(ReadValueType(u"System.SimpleRating"), PropertyType::UInt32);
    EXPECT_EQ(ReadValueType(u"System.Title"), std::nullopt);

    using V = QueryValueType;
    EXPECT_EQ(WriteQueryType(heif, u"/ifd/xmp/dc:creator"), (V{PropertyType::StringArray, XmpArrayKind::Seq}));
    EXPECT_EQ(WriteQueryType(nullptr, u"/ifd/xmp/dc:subject"), (V{PropertyType::StringArray, XmpArrayKind::Bag}));
    EXPECT_EQ(WriteQueryType(heif, u"/ifd/{ushort=315}"), (V{PropertyType::String, XmpArrayKind::None}));
    EXPECT_EQ(WriteQueryType(heif, u"/ifd/{ushort=18246}"), (V{PropertyType::UInt16, XmpArrayKind::None}));
    EXPECT_EQ(WriteQueryType(png, u"/[*]tEXt/{str=Author}"), (V{PropertyType::String, XmpArrayKind::None}));
    EXPECT_EQ(WriteQueryType(heif, u"/[*]tEXt/{str=Author}"), std::nullopt);
    EXPECT_EQ(WriteQueryType(heif, u"/ifd/{ushort=270}"), std::nullopt);

    EXPECT_TRUE(IsAnsiStringQuery(u"/commentext/TextEntry"));
    EXPECT_FALSE(IsAnsiStringQuery(u"/commentext"));
    EXPECT_TRUE(IsContainerLevelKey(gif, u"System.Title"));
    EXPECT_TRUE(IsContainerLevelKey(gif, u"/commentext/TextEntry"));
    EXPECT_FALSE(IsContainerLevelKey(gif, u"/commentext"));
    EXPECT_FALSE(IsContainerLevelKey(png, u"System.Title"));
    EXPECT_FALSE(IsContainerLevelKey(nullptr, u"System.Title"));
}

// The values exiftool wrote (tools/fixtures/make_metadata_fixtures.sh and
// make_metadata_reading_fixtures.sh); "" marks a name the file lacks, left out of the result.
TEST(ReadMetadataByName, GivesWhatExiftoolWrote) {
    struct Case {
        const char* fixture;
        const char16_t* name;
        std::string expected;
    };
    const Case cases[] = {
        {"meta_photo.jpg", u"System.Title", "\"Xmp Title\""},
        {"meta_photo.jpg", u"System.Author", "[\"First Creator\", \"Second Creator\"]"},
        {"meta_photo.jpg", u"System.Keywords", "[\"alpha\", \"beta\"]"},
        {"meta_photo.jpg", u"System.SimpleRating", "u32 4"},
        {"meta_photo.jpg", u"System.GPS.LatitudeDecimal", "48.858400"},
        {"meta_photo.jpg", u"System.GPS.LongitudeDecimal", "2.294500"},
        {"meta_photo.jpg", u"System.Photo.CameraModel", "\"FX-1\""},
        {"meta_photo.jpg", u"System.Image.BitDepth", "u32 24"},
        {"meta_photo.jpg", u"System.Comment.Missing", ""},
        {"meta_photo.tif", u"System.Title", "\"Xmp Title\""},
        {"meta_photo.tif", u"System.Keywords", "[\"alpha\", \"beta\"]"},
        {"meta_photo.tif", u"System.GPS.LatitudeDecimal", "48.858400"},
        {"meta_photo.webp", u"System.Author", "[\"First Creator\", \"Second Creator\"]"},
        {"meta_photo.webp", u"System.Image.BitDepth", "u32 32"},
        // PNG names go to the tEXt chunks; the author text becomes a list.
        {"meta_photo.png", u"System.Title", "\"Png Title\""},
        {"meta_photo.png", u"System.Author", "[\"Png Author\"]"},
        {"meta_photo.png", u"System.Copyright", "\"Png Copyright\""},
        {"meta_photo.png", u"System.Keywords", "[\"alpha\", \"beta\"]"},
        {"meta_photo.png", u"System.Image.BitDepth", "u32 4"},  // exiftool: BitDepth 4, Palette
        {"metaread_two_authors.png", u"System.Author", "[\"Ann Author\", \"Bob Author\"]"},
        {"metaread_two_authors.png", u"System.Copyright", ""},
        // HEIF: an XMP alternative or bag is a nested block, not a value, so the EXIF tags answer.
        {"meta_photo.heic", u"System.Title", "\"Exif Description\""},
        {"meta_photo.heic", u"System.Author", "[\"Exif Artist\"]"},
        {"meta_photo.heic", u"System.SimpleRating", "u32 4"},
        {"meta_photo.heic", u"System.Copyright", "\"Exif Copyright\""},
        {"meta_photo.heic", u"System.Keywords", ""},
        {"meta_photo.heic", u"System.GPS.LatitudeDecimal", "48.858400"},
        {"metaread_xmp_only.heic", u"System.Rating", "u32 75"},  // the XMP percentage, as text
        {"metaread_xmp_only.heic", u"System.SimpleRating", ""},
        {"metaread_south_west.jpg", u"System.GPS.LatitudeDecimal", "-33.860000"},
        {"metaread_south_west.jpg", u"System.GPS.LongitudeDecimal", "-151.210000"},
        {"metaread_south_west.jpg", u"System.SimpleRating", "u32 3"},
    };
    for (const Case& c : cases) {
        const auto set = ReadFrameNames(c.fixture, {c.name});
        const std::string got = set.HasKey(c.name) ? Show(set.Lookup(c.name)) : "";
        EXPECT_EQ(got, c.expected) << c.fixture << " " << rt::to_string(c.name);
        EXPECT_EQ(set.Size(), c.expected.empty() ? 0u : 1u) << c.fixture;
    }
}

TEST(ReadMetadataByName, ListsAndContainerReads) {
    EXPECT_EQ(ReadFrameNames("meta_photo.jpg", {}).Size(), 0u);
    const auto twice = ReadFrameNames("meta_photo.jpg", {u"System.Title", u"System.Title", u"System.Nothing"});
    EXPECT_EQ(twice.Size(), 1u);
    EXPECT_EQ(Show(twice.Lookup(u"System.Title")), "\"Xmp Title\"");
    // Without a factory and frame there is no bit depth, the other names still read.
    const auto container = ReadFrameNames("meta_photo.jpg", {u"System.Image.BitDepth", u"System.Title"}, true);
    EXPECT_FALSE(container.HasKey(u"System.Image.BitDepth"));
    EXPECT_TRUE(container.HasKey(u"System.Title"));
}

TEST(ReadMetadataByName, GpsDecimalDegrees) {
    struct Case {
        std::vector<std::uint32_t> numerator, denominator;
        const char16_t* reference;
        std::string expected;
    };
    Case cases[] = {
        {{51, 30, 0}, {1, 1, 1}, u"N", "51.500000"},
        {{51, 30, 0}, {1, 1, 1}, u"S", "-51.500000"},
        {{51, 30, 0}, {1, 1, 1}, u"s", "51.500000"},   // only the capital letter turns it
        {{51, 30, 36}, {1, 1, 0}, u"N", "51.500000"},  // a zero denominator ends the sum
        {{10, 20, 30}, {1}, u"N", "10.000000"},
        {{1, 30, 0, 99}, {1, 1, 1, 1}, u"N", "1.500000"},
        {{}, {1}, u"N", "0.000000"},
        {{4294967295u, 0, 0}, {2, 1, 1}, u"N", "2147483647.500000"},  // unsigned, no overflow
    };
    for (Case& c : cases) {
        auto reader = rt::make_self<StoredValues>();
        reader->values[u"System.GPS.LatitudeNumerator"] = UInt32s(c.numerator);
        reader->values[u"System.GPS.LatitudeDenominator"] = UInt32s(c.denominator);
        reader->values[u"System.GPS.LatitudeRef"] = test_support::wideValue(c.reference);
        ValueSet result;
        ReadMetadata(reader.get(), nullptr, nullptr, Names({u"System.GPS.LatitudeDecimal"}), result);
        ASSERT_TRUE(result.HasKey(u"System.GPS.LatitudeDecimal")) << c.expected;
        EXPECT_EQ(Show(result.Lookup(u"System.GPS.LatitudeDecimal")), c.expected);
    }

    // A single number instead of an array leaves the name out; a failed first read stops the rest.
    std::vector<std::uint32_t> ones{1, 1, 1};
    auto reader = rt::make_self<StoredValues>();
    PROPVARIANT single{};
    single.vt = VT_UI4;
    single.ulVal = 51;
    reader->values[u"System.GPS.LongitudeNumerator"] = single;
    reader->values[u"System.GPS.LongitudeDenominator"] = UInt32s(ones);
    reader->values[u"System.GPS.LongitudeRef"] = test_support::wideValue(u"W");
    ValueSet result;
    ReadMetadata(reader.get(), nullptr, nullptr, Names({u"System.GPS.LongitudeDecimal", u"System.GPS.LatitudeDecimal"}),
                 result);
    EXPECT_EQ(result.Size(), 0u);
    EXPECT_EQ(reader->asked,
              (std::vector<std::u16string>{u"System.GPS.LongitudeNumerator", u"System.GPS.LongitudeDenominator",
                                           u"System.GPS.LongitudeRef", u"System.GPS.LatitudeNumerator"}));
}

TEST(ReadMetadataByName, QueriesInOrderUntilOneHasAValue) {
    auto reader = rt::make_self<StoredValues>();
    reader->container = GUID_ContainerFormatHeif;
    reader->values[u"/ifd/irb/8bimiptc/iptc/keywords"] = test_support::wideValue(u"only;here");
    reader->values[u"/ifd/{ushort=270}"] = test_support::wideValue(u"described");
    reader->values[u"/ifd/iptc/caption"] = test_support::wideValue(u"never read");
    ValueSet result;
    ReadMetadata(reader.get(), nullptr, nullptr, Names({u"System.Keywords", u"System.Title"}), result);
    EXPECT_EQ(Show(result.Lookup(u"System.Keywords")), "[\"only\", \"here\"]");
    EXPECT_EQ(Show(result.Lookup(u"System.Title")), "\"described\"");
    EXPECT_EQ(reader->asked, (std::vector<std::u16string>{u"/ifd/iptc/keywords", u"/ifd/xmp/dc:subject",
                                                          u"/ifd/xmp/MicrosoftPhoto:LastKeywordXMP",
                                                          u"/ifd/{ushort=40094}", u"/ifd/irb/8bimiptc/iptc/keywords",
                                                          u"/ifd/xmp/dc:title", u"/ifd/{ushort=270}"}));

    // Any failure of a read counts as no value, and a container format that cannot be read
    // leaves every name its own query.
    reader->failure = E_FAIL;
    reader->asked.clear();
    ValueSet none;
    ReadMetadata(reader.get(), nullptr, nullptr, Names({u"System.Rating"}), none);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(reader->asked.size(), 2u);
}

TEST(PropVariantConversion, TypesAndRefusals) {
    PROPVARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = 1;  // not VARIANT_TRUE, still true
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(v)), "true");
    v.boolVal = 0;
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(v)), "false");
    v.vt = VT_UI2;
    v.uiVal = 6;
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(v)), "u16 6");
    // Not UTF-8: each byte is its own character.
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(test_support::ansiValue("caf\xe9"))), "\"caf\xc3\xa9\"");
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(test_support::ansiValue("caf\xc3\xa9"))), "\"caf\xc3\xa9\"");
    std::vector<std::uint32_t> items{7, 8};
    EXPECT_EQ(Show(PropVariantToIPropertyValueCorrected(UInt32s(items))), "u32[7 8]");
    v.vt = VT_EMPTY;
    EXPECT_FALSE(PropVariantToIPropertyValueCorrected(v));
    for (VARTYPE refused : {VARTYPE(VT_UNKNOWN), VARTYPE(VT_BLOB), VARTYPE(VT_VECTOR | VT_VARIANT)}) {
        PROPVARIANT r{};
        r.vt = refused;
        EXPECT_EQ(CodeOf([&] { (void)PropVariantToIPropertyValueCorrected(r); }), TYPE_E_TYPEMISMATCH) << refused;
    }
}
