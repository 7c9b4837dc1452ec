// The frame and encoder query writers: which paths each container takes, nested writers, removal,
// and that a refused write leaves the tree as it was.
#include <string>

#include "EncoderTestSupport.h"
#include "tests/support/MetadataValues.h"

using namespace encoder_test;

namespace {

using test_support::queryNames;
constexpr auto ui2 = test_support::ui2Value;
constexpr auto wide = test_support::wideValue;

struct PathCase {
    const GUID* container;
    const char16_t* query;
    HRESULT expected;
};

TEST(QueryWriter, PathsEachContainerTakes) {
    const PathCase cases[] = {
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/{ushort=271}", S_OK},
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/exif/{ushort=42036}", S_OK},
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/gps/{ushort=29}", S_OK},
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/exif/interop/{ushort=1}", S_OK},
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/{ushort=34665}/{ushort=42036}", S_OK},  // by the pointer tag
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/{ushort=34665}",
         WINCODEC_ERR_PROPERTYNOTSUPPORTED},  // the writer's own
        {&GUID_ContainerFormatJpeg, u"/app1/ifd/{str=Make}", WINCODEC_ERR_PROPERTYNOTSUPPORTED},
        {&GUID_ContainerFormatJpeg, u"/app1/nothere/{ushort=1}", WINCODEC_ERR_PROPERTYNOTSUPPORTED},
        {&GUID_ContainerFormatJpeg, u"/xmp/dc:format", S_OK},
        {&GUID_ContainerFormatJpeg, u"/com/TextEntry", S_OK},
        {&GUID_ContainerFormatJpeg, u"/[1]app1/ifd/{ushort=271}", WINCODEC_ERR_PROPERTYNOTSUPPORTED},  // no [0] yet
        {&GUID_ContainerFormatJpeg, u"/[*]app1/ifd/{ushort=271}", S_OK},  // the first that has it, or a new one
        {&GUID_ContainerFormatPng, u"/tEXt/{str=Title}", S_OK},
        {&GUID_ContainerFormatPng, u"/iTXt/TextEntry", S_OK},
        {&GUID_ContainerFormatPng, u"/app1/ifd/{ushort=271}", WINCODEC_ERR_PROPERTYNOTSUPPORTED},
    };
    for (const PathCase& c : cases) {
        Session s(*c.container);
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(s.frame->GetMetadataQueryWriter(writer.put()), S_OK);
        const bool field = std::u16string_view(c.query).find(u"ifd/") != std::u16string_view::npos;
        const PROPVARIANT value = field ? ui2(1) : wide(u"text");
        const std::u16string_view q(c.query);
        EXPECT_EQ(writer->SetMetadataByName(c.query, &value), c.expected) << std::string(q.begin(), q.end());
        if (c.expected >= 0) {
            EXPECT_EQ(writer->GetMetadataByName(c.query, nullptr), S_OK) << std::string(q.begin(), q.end());
        }
    }
}

TEST(QueryWriter, RefusedWriteLeavesNoBlocksBehind) {
    Session s(GUID_ContainerFormatJpeg);
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    ASSERT_EQ(s.frame->GetMetadataQueryWriter(writer.put()), S_OK);
    PROPVARIANT unknown{};
    unknown.vt = VT_FILETIME;
    EXPECT_EQ(writer->SetMetadataByName(u"/app1/ifd/exif/{ushort=36867}", &unknown),
              WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
    EXPECT_TRUE(queryNames(writer.get()).empty());
    EXPECT_EQ(writer->GetMetadataByName(u"/app1", nullptr), WINCODEC_ERR_PROPERTYNOTFOUND);
}

TEST(QueryWriter, NestedWritersRemovalAndCopies) {
    Session s(GUID_ContainerFormatJpeg);
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    ASSERT_EQ(s.frame->GetMetadataQueryWriter(writer.put()), S_OK);
    const PROPVARIANT one = ui2(1);
    ASSERT_EQ(writer->SetMetadataByName(u"/app1/ifd/{ushort=274}", &one), S_OK);
    PROPVARIANT nested{};
    ASSERT_EQ(writer->GetMetadataByName(u"/app1/ifd", &nested), S_OK);
    ASSERT_EQ(nested.vt, VT_UNKNOWN);
    rt::com_ptr<IWICMetadataQueryWriter> ifd;
    ASSERT_EQ(nested.punkVal->QueryInterface(IWICMetadataQueryWriter::iid, ifd.put_void()), S_OK);
    WCHAR location[32];
    UINT length = 0;
    EXPECT_EQ(ifd->GetLocation(32, location, &length), S_OK);
    EXPECT_EQ(std::u16string(location), u"/app1/ifd");
    // A write through the nested writer is seen from the root.
    const PROPVARIANT three = ui2(3);
    ASSERT_EQ(ifd->SetMetadataByName(u"/exif/{ushort=41986}", &three), S_OK);
    PROPVARIANT back{};
    ASSERT_EQ(writer->GetMetadataByName(u"/app1/ifd/exif/{ushort=41986}", &back), S_OK);
    EXPECT_EQ(back.uiVal, 3);
    // The block set as a value is copied: later writes to the source do not reach the copy.
    ASSERT_EQ(writer->SetMetadataByName(u"/app1/thumb", &nested), S_OK);
    const PROPVARIANT four = ui2(4);
    ASSERT_EQ(ifd->SetMetadataByName(u"/{ushort=274}", &four), S_OK);
    ASSERT_EQ(writer->GetMetadataByName(u"/app1/thumb/{ushort=274}", &back), S_OK);
    EXPECT_EQ(back.uiVal, 1);
    ASSERT_EQ(writer->GetMetadataByName(u"/app1/thumb/exif/{ushort=41986}", &back), S_OK);
    EXPECT_EQ(queryNames(writer.get()), std::vector<std::string>{"/app1"});
    EXPECT_EQ(writer->RemoveMetadataByName(u"/app1/ifd/exif"), S_OK);
    EXPECT_EQ(writer->GetMetadataByName(u"/app1/ifd/exif/{ushort=41986}", nullptr), WINCODEC_ERR_PROPERTYNOTFOUND);
    EXPECT_EQ(writer->RemoveMetadataByName(u"/app1/ifd/exif"), WINCODEC_ERR_PROPERTYNOTFOUND);
    EXPECT_EQ(writer->RemoveMetadataByName(u"/app1"), S_OK);
    EXPECT_TRUE(queryNames(writer.get()).empty());
    PropVariantClear(&nested);
}

TEST(QueryWriter, DecodedBlockCopiesIntoAnEncodersWriter) {
    // An IFD read from one file goes whole into the next through one SetMetadataByName.
    auto source = decode(encode(GUID_ContainerFormatJpeg, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                                [](IWICBitmapFrameEncode* f) {
                                    rt::com_ptr<IWICMetadataQueryWriter> w;
                                    ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
                                    const PROPVARIANT six = ui2(6), two = ui2(2);
                                    ASSERT_EQ(w->SetMetadataByName(u"/app1/ifd/{ushort=274}", &six), S_OK);
                                    ASSERT_EQ(w->SetMetadataByName(u"/app1/ifd/gps/{ushort=5}", &two), S_OK);
                                }));
    ASSERT_TRUE(source);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(source->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT ifd{};
    ASSERT_EQ(reader->GetMetadataByName(u"/app1/ifd", &ifd), S_OK);
    auto copy = decode(encode(GUID_ContainerFormatJpeg, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                              [&](IWICBitmapFrameEncode* f) {
                                  rt::com_ptr<IWICMetadataQueryWriter> w;
                                  ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
                                  ASSERT_EQ(w->SetMetadataByName(u"/app1/ifd", &ifd), S_OK);
                              }));
    PropVariantClear(&ifd);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT v{};
    ASSERT_EQ(reader->GetMetadataByName(u"/app1/ifd/{ushort=274}", &v), S_OK);
    EXPECT_EQ(v.uiVal, 6);
    ASSERT_EQ(reader->GetMetadataByName(u"/app1/ifd/gps/{ushort=5}", &v), S_OK);
    EXPECT_EQ(v.uiVal, 2);
}

}  // namespace
