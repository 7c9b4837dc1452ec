// Writing and removing by property name, through the query writer of a real frame encoder, and
// the GIF writing helpers; values are read back through the same writer's query paths.
#include <gtest/gtest.h>

#include <cmath>

#include "WicSupport.h"
#include "component/ImageInfoReadWriteCore/ImageMetadataWriterHelper.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/wicapi/IPropertyBag2.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"
#include "platform/runtime/collections/vector.h"

using namespace OrvinellComponent::ImageInfoReadWriteCore;
using Windows::Foundation::PropertyValue;

namespace {

struct FrameWriter {
    rt::com_ptr<IWICBitmapEncoder> encoder;
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IWICMetadataQueryWriter> writer;
};

FrameWriter FrameWriterOf(const GUID& container) {
    FrameWriter w;
    const auto factory = wic_support::Factory();
    EXPECT_EQ(factory->CreateEncoder(container, nullptr, w.encoder.put()), S_OK);
    EXPECT_EQ(w.encoder->Initialize(wic_support::StreamOver({}).get(), WICBitmapEncoderNoCache), S_OK);
    EXPECT_EQ(w.encoder->CreateNewFrame(w.frame.put(), nullptr), S_OK);
    EXPECT_EQ(w.frame->Initialize(nullptr), S_OK);
    EXPECT_EQ(w.frame->GetMetadataQueryWriter(w.writer.put()), S_OK);
    return w;
}

MetadataValues Values(std::initializer_list<std::pair<const char16_t*, rt::IInspectable>> entries) {
    MetadataValues values = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
    for (const auto& [name, value] : entries) values.Insert(name, value);
    return values;
}

std::vector<std::u16string> Listed(const MetadataNameList& names) {
    std::vector<std::u16string> out;
    for (std::uint32_t i = 0; i < names.Size(); ++i) out.emplace_back(names.GetAt(i).view());
    return out;
}

// Rationals as numerator/denominator pairs, bytes and text, as the query writer holds them.
std::string Read(IWICMetadataQueryWriter* writer, const char16_t* query) {
    PROPVARIANT v{};
    if (writer->GetMetadataByName(query, &v) < 0) return "none";
    std::string out;
    if (v.vt == (VT_VECTOR | VT_UI8))
        for (ULONG i = 0; i < v.cauh.cElems; ++i)
            out += std::to_string(static_cast<std::uint32_t>(v.cauh.pElems[i].QuadPart)) + "/" +
                   std::to_string(static_cast<std::uint32_t>(v.cauh.pElems[i].QuadPart >> 32)) + " ";
    else if (v.vt == VT_UI8)
        out = std::to_string(static_cast<std::uint32_t>(v.uhVal.QuadPart)) + "/" +
              std::to_string(static_cast<std::uint32_t>(v.uhVal.QuadPart >> 32));
    else if (v.vt == (VT_VECTOR | VT_UI1))
        for (ULONG i = 0; i < v.caub.cElems; ++i) out += std::to_string(v.caub.pElems[i]) + " ";
    else if (v.vt == VT_UI1)
        out = std::to_string(v.bVal);
    else if (v.vt == VT_LPSTR)
        out = v.pszVal;
    else if (v.vt == VT_LPWSTR)
        out = rt::utf16_to_utf8(v.pwszVal);
    else
        out = "vt " + std::to_string(v.vt);
    PropVariantClear(&v);
    return out;
}

TEST(MetadataWriting, DecimalGpsBecomesEvenRationals) {
    struct Case {
        const char16_t* name;
        double value;
        const char16_t* numbers;
        const char16_t* reference;
        const char* expected;
        const char* expectedReference;
    };
    const Case cases[] = {
        {u"System.GPS.LatitudeDecimal", -33.5, u"/app1/ifd/gps/{ushort=2}", u"/app1/ifd/gps/{ushort=1}",
         "33/1 30/1 0/1000 ", "S"},
        {u"System.GPS.LatitudeDecimal", 47.5, u"/app1/ifd/gps/{ushort=2}", u"/app1/ifd/gps/{ushort=1}",
         "47/1 30/1 0/1000 ", "N"},
        {u"System.GPS.LongitudeDecimal", 361, u"/app1/ifd/gps/{ushort=4}", u"/app1/ifd/gps/{ushort=3}",
         "1/1 0/1 0/1000 ", "E"},
        {u"System.GPS.LongitudeDecimal", -(10 + 7.68 / 3600), u"/app1/ifd/gps/{ushort=4}", u"/app1/ifd/gps/{ushort=3}",
         "10/1 0/1 7680/1000 ", "W"},
        {u"System.GPS.LatitudeDecimal", 0.0, u"/app1/ifd/gps/{ushort=2}", u"/app1/ifd/gps/{ushort=1}",
         "0/1 0/1 0/1000 ", "N"},
        {u"System.GPS.Altitude", -0.5, u"/app1/ifd/gps/{ushort=6}", u"/app1/ifd/gps/{ushort=5}", "500/1000", "1"},
        {u"System.GPS.Altitude", 1e300, u"/app1/ifd/gps/{ushort=6}", u"/app1/ifd/gps/{ushort=5}", "4294967295/1000",
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const FrameWriter w = FrameWriterOf(GUID_ContainerFormatJpeg);
        const auto written = rt::single_threaded_vector<rt::hstring>();
        WriteMetadata(nullptr, w.writer.get(), Values({{c.name, rt::box_value(c.value)}}), written);
        EXPECT_EQ(Listed(written), std::vector<std::u16string>{c.name});  // the version is not reported
        EXPECT_EQ(Read(w.writer.get(), c.numbers), c.expected);
        EXPECT_EQ(Read(w.writer.get(), c.reference), c.expectedReference);
        EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=0}"), "2 2 0 0 ");
    }
}

// A coordinate or height that is not a number has no rational form: the name is not written,
// and nothing of it (not even the version) reaches the block.
TEST(MetadataWriting, NonFiniteGpsValuesAreNotWritten) {
    const double nonFinite[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const char16_t* name :
         {u"System.GPS.LatitudeDecimal", u"System.GPS.LongitudeDecimal", u"System.GPS.Altitude"}) {
        for (const double v : nonFinite) {
            SCOPED_TRACE(testing::Message() << rt::utf16_to_utf8(name) << " " << v);
            const FrameWriter w = FrameWriterOf(GUID_ContainerFormatJpeg);
            const auto written = rt::single_threaded_vector<rt::hstring>();
            WriteMetadata(nullptr, w.writer.get(), Values({{name, rt::box_value(v)}}), written);
            EXPECT_TRUE(Listed(written).empty());
            EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=0}"), "none");
        }
    }
}

TEST(MetadataWriting, OnlyDoublesAreCoordinatesAndAGivenVersionStays) {
    const FrameWriter w = FrameWriterOf(GUID_ContainerFormatJpeg);
    const auto written = rt::single_threaded_vector<rt::hstring>();
    WriteMetadata(nullptr, w.writer.get(),
                  Values({{u"System.GPS.LatitudeDecimal", rt::box_value(rt::hstring(u"47.5"))},
                          {u"System.GPS.LongitudeDecimal", rt::box_value(47.5f)}}),
                  written);
    EXPECT_TRUE(Listed(written).empty());
    EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=0}"), "none");  // nothing written, no version

    const std::uint8_t version[] = {2, 3, 0, 0};
    WriteMetadata(nullptr, w.writer.get(),
                  Values({{u"System.GPS.LatitudeDecimal", rt::box_value(1.0)},
                          {u"System.GPS.VersionID", PropertyValue::CreateUInt8Array(version)}}),
                  written);
    EXPECT_EQ(Listed(written), (std::vector<std::u16string>{u"System.GPS.LatitudeDecimal", u"System.GPS.VersionID"}));
    EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=0}"), "2 3 0 0 ");

    const auto removed = rt::single_threaded_vector<rt::hstring>();
    RemoveMetadata(w.writer.get(),
                   rt::single_threaded_vector<rt::hstring>({u"System.GPS.LatitudeDecimal", u"System.GPS.Altitude"}),
                   removed);
    // The numerator and denominator are halves of one stored rational: once the first half took
    // the field, the second finds nothing, and a name counts only when all three go.
    EXPECT_TRUE(Listed(removed).empty());
    EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=2}"), "none");
    EXPECT_EQ(Read(w.writer.get(), u"/app1/ifd/gps/{ushort=1}"), "N");
}

TEST(MetadataWriting, HeifNamesGoThroughTheTablesWithXmpArrays) {
    const FrameWriter w = FrameWriterOf(GUID_ContainerFormatHeif);
    const auto written = rt::single_threaded_vector<rt::hstring>();
    // One string with two items: the table types dc:subject as a bag of strings, so it splits.
    WriteMetadata(wic_support::Factory().get(), w.writer.get(),
                  Values({{u"System.Keywords", rt::box_value(rt::hstring(u"sea;sand"))},
                          {u"System.NotATableName", rt::box_value(rt::hstring(u"x"))}}),
                  written);
    EXPECT_EQ(Listed(written), std::vector<std::u16string>{u"System.Keywords"});
    EXPECT_EQ(Read(w.writer.get(), u"/ifd/xmp/dc:subject/{ulong=0}"), "sea");
    EXPECT_EQ(Read(w.writer.get(), u"/ifd/xmp/dc:subject/{ulong=1}"), "sand");

    // Without a factory the arrays are left out; the name still counts for its other queries.
    const FrameWriter bare = FrameWriterOf(GUID_ContainerFormatHeif);
    const auto some = rt::single_threaded_vector<rt::hstring>();
    WriteMetadata(nullptr, bare.writer.get(), Values({{u"System.Author", rt::box_value(rt::hstring(u"Ann"))}}), some);
    EXPECT_EQ(Read(bare.writer.get(), u"/ifd/xmp/dc:creator/{ulong=0}"), "none");
    EXPECT_EQ(Listed(some), std::vector<std::u16string>{u"System.Author"});
}

TEST(MetadataWriting, GifTitlesAreAnsiCommentsAndBelongToTheContainer) {
    const FrameWriter w = FrameWriterOf(GUID_ContainerFormatGif);
    rt::com_ptr<IWICMetadataQueryWriter> container;
    ASSERT_EQ(w.encoder->GetMetadataQueryWriter(container.put()), S_OK);
    const auto written = rt::single_threaded_vector<rt::hstring>();
    WriteMetadata(nullptr, container.get(), Values({{u"System.Title", rt::box_value(rt::hstring(u"Caf\u00e9"))}}),
                  written);
    EXPECT_EQ(Read(container.get(), u"/commentext/TextEntry"), "Caf\xC3\xA9");
    PROPVARIANT v{};
    ASSERT_EQ(container->GetMetadataByName(u"/commentext/TextEntry", &v), S_OK);
    EXPECT_EQ(v.vt, VT_LPSTR);
    PropVariantClear(&v);
    EXPECT_TRUE(IsContainerLevelName(GUID_ContainerFormatGif, u"System.Title"));
    EXPECT_TRUE(IsContainerLevelName(GUID_ContainerFormatGif, u"/commentext/TextEntry"));
    EXPECT_FALSE(IsContainerLevelName(GUID_ContainerFormatJpeg, u"System.Title"));
    const auto removed = rt::single_threaded_vector<rt::hstring>();
    RemoveMetadata(container.get(), rt::single_threaded_vector<rt::hstring>({u"System.Title"}), removed);
    EXPECT_EQ(Listed(removed), std::vector<std::u16string>{u"System.Title"});
    EXPECT_EQ(Read(container.get(), u"/commentext/TextEntry"), "none");
}

TEST(GifWritingHelpers, LoopDelayPlacementAndTransparency) {
    struct Loop {
        std::uint32_t count;
        const char* data;
    };
    for (const Loop& l : {Loop{0, "3 1 0 0 "}, Loop{3, "3 1 2 0 "}, Loop{65536, "3 1 0 0 "}, Loop{1, "none"}}) {
        const FrameWriter w = FrameWriterOf(GUID_ContainerFormatGif);
        SetCustomContainerAnimationInfoRaw(w.encoder.get(), {true, true, l.count});
        rt::com_ptr<IWICMetadataQueryWriter> container;
        ASSERT_EQ(w.encoder->GetMetadataQueryWriter(container.put()), S_OK);
        EXPECT_EQ(Read(container.get(), u"/[0]appext/Data"), l.data) << l.count;
    }
    const FrameWriter png = FrameWriterOf(GUID_ContainerFormatPng);
    SetCustomContainerAnimationInfoRaw(png.encoder.get(), {true, false, 3});  // not from an extension: nothing
    EXPECT_THROW(SetCustomContainerAnimationInfoRaw(png.encoder.get(), {true, true, 3}), rt::hresult_error);
    EXPECT_THROW(SetCustomFrameAnimationInfoRaw(GUID_ContainerFormatPng, png.frame.get(), {true, 100}),
                 rt::hresult_error);

    struct Delay {
        std::uint32_t ms;
        const char* hundredths;
    };
    for (const Delay& d : {Delay{100, "vt 18"}, Delay{105, "vt 18"}}) {
        const FrameWriter w = FrameWriterOf(GUID_ContainerFormatGif);
        SetCustomFrameAnimationInfoRaw(GUID_ContainerFormatGif, w.frame.get(), {true, d.ms});
        PROPVARIANT v{};
        ASSERT_EQ(w.writer->GetMetadataByName(u"/grctlext/Delay", &v), S_OK);
        EXPECT_EQ(v.vt, VT_UI2);
        EXPECT_EQ(v.uiVal, d.ms == 100 ? 10 : 11);  // half away from zero
    }
    const FrameWriter w = FrameWriterOf(GUID_ContainerFormatGif);
    SetGifFramePlacement(w.frame.get(), 0x0103, 7, 9);
    EXPECT_EQ(Read(w.writer.get(), u"/grctlext/Disposal"), "3");
    std::vector<WICColor> palette(8, 0xFF102030);
    palette[5] = 0x00FFFFFF;
    palette[6] = 0x00000000;
    SetFrameColorPaletteMetadata(GUID_ContainerFormatGif, w.frame.get(), palette);
    EXPECT_EQ(Read(w.writer.get(), u"/grctlext/TransparentColorIndex"), "5");
}

// Records what it is given; Write answers failure when told to.
struct RecordingBag : rt::implements<RecordingBag, IPropertyBag2> {
    HRESULT Read(ULONG, PROPBAG2*, IErrorLog*, VARIANT*, HRESULT*) noexcept override { return E_NOTIMPL; }
    HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) noexcept override {
        ++writes;
        for (ULONG i = 0; i < count; ++i) entries.emplace_back(properties[i].pstrName, values[i].vt);
        return failure;
    }
    HRESULT CountProperties(ULONG*) noexcept override { return E_NOTIMPL; }
    HRESULT GetPropertyInfo(ULONG, ULONG, PROPBAG2*, ULONG*) noexcept override { return E_NOTIMPL; }
    HRESULT LoadObject(LPCOLESTR, DWORD, rt::abi::IUnknown*, IErrorLog*) noexcept override { return E_NOTIMPL; }
    int writes = 0;
    HRESULT failure = S_OK;
    std::vector<std::pair<std::u16string, VARTYPE>> entries;
};

TEST(GifWritingHelpers, EncoderOptionsTakeNumbersAndBooleansInOneWrite) {
    auto bag = rt::make_self<RecordingBag>();
    auto options = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
    SetEncoderPropertyBagOptions(bag.get(), options);
    EXPECT_EQ(bag->writes, 0);  // nothing to write, no call
    options.Insert(u"ImageQuality", rt::box_value(0.9f));
    options.Insert(u"Interlace", rt::box_value(true));
    options.Insert(u"Name", rt::box_value(rt::hstring(u"left out")));
    SetEncoderPropertyBagOptions(bag.get(), options);
    EXPECT_EQ(bag->writes, 1);
    EXPECT_EQ(bag->entries,
              (std::vector<std::pair<std::u16string, VARTYPE>>{{u"ImageQuality", VT_R4}, {u"Interlace", VT_BOOL}}));
    bag->failure = WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;  // the bag's failure reaches the caller
    EXPECT_THROW(SetEncoderPropertyBagOptions(bag.get(), options), rt::hresult_error);
}

}  // namespace
