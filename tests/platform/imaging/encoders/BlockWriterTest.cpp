// Metadata copied block by block: a decoded frame's block reader into a new frame's block writer,
// as an exporter re-encodes a picture with all of its metadata.
#include <fstream>
#include <iterator>
#include <map>

#include "EncoderTestSupport.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"

using namespace encoder_test;

namespace {

rt::com_ptr<IWICBitmapFrameDecode> fixtureFrame(const char* name) {
    std::ifstream file(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    return decode(std::vector<BYTE>(std::istreambuf_iterator<char>(file), {}));
}

TEST(BlockReader, AFrameListsItsBlocksWithTheirItems) {
    auto frame = fixtureFrame("meta_photo.jpg");
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    ASSERT_EQ(frame->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), S_OK);
    UINT count = 0;
    ASSERT_EQ(blocks->GetCount(&count), S_OK);
    std::vector<rt::guid> formats;
    for (UINT i = 0; i < count; ++i) {
        rt::com_ptr<IWICMetadataReader> reader;
        ASSERT_EQ(blocks->GetReaderByIndex(i, reader.put()), S_OK);
        GUID format{};
        ASSERT_EQ(reader->GetMetadataFormat(&format), S_OK);
        formats.push_back(format);
    }
    EXPECT_EQ(formats, (std::vector<rt::guid>{GUID_MetadataFormatApp0, GUID_MetadataFormatApp1, GUID_MetadataFormatXMP,
                                              GUID_MetadataFormatApp13, GUID_MetadataFormatJpegComment}));
    rt::com_ptr<IWICMetadataReader> xmp;
    ASSERT_EQ(blocks->GetReaderByIndex(2, xmp.put()), S_OK);
    PROPVARIANT id{}, value{};
    id.vt = VT_LPWSTR;
    id.pwszVal = const_cast<char16_t*>(u"xmp:Rating");
    ASSERT_EQ(xmp->GetValue(nullptr, &id, &value), S_OK);
    EXPECT_EQ(rt::to_string(value.pwszVal), "4");
    PropVariantClear(&value);
    // Items carry their namespace as the schema; nested arrays come back as readers.
    rt::com_ptr<IWICEnumMetadataItem> items;
    ASSERT_EQ(xmp->GetEnumerator(items.put()), S_OK);
    PROPVARIANT schemas[64]{}, ids[64]{}, values[64]{};
    ULONG fetched = 0;
    ASSERT_EQ(items->Next(64, schemas, ids, values, &fetched), S_FALSE);
    bool sawCreator = false;
    for (ULONG i = 0; i < fetched; ++i) {
        if (ids[i].vt == VT_LPWSTR && std::u16string_view(ids[i].pwszVal) == u"dc:creator") {
            sawCreator = true;
            EXPECT_EQ(rt::to_string(schemas[i].pwszVal), "http://purl.org/dc/elements/1.1/");
            EXPECT_EQ(values[i].vt, VT_UNKNOWN);
        }
        PropVariantClear(&schemas[i]);
        PropVariantClear(&ids[i]);
        PropVariantClear(&values[i]);
    }
    EXPECT_TRUE(sawCreator);
    EXPECT_EQ(blocks->GetReaderByIndex(count, xmp.put()), E_INVALIDARG);
    auto bmp = fixtureFrame("bmp_24bit.bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), E_NOINTERFACE);
}

// Each target container takes the blocks it can hold.
TEST(BlockWriter, InitializeFromBlockReaderCopiesWhatTheContainerHolds) {
    auto source = fixtureFrame("meta_photo.jpg");
    ASSERT_TRUE(source);
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    ASSERT_EQ(source->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), S_OK);
    struct Target {
        const GUID* container;
        const char* extension;
        std::vector<std::pair<const char16_t*, const char*>> reads;  // query, value ("" absent)
    };
    const Target targets[] = {
        {&GUID_ContainerFormatJpeg,
         ".jpg",
         {{u"/app1/ifd/{ushort=271}", "Fixture Cameras"},
          {u"/xmp/dc:title/x-default", "Xmp Title"},
          {u"/app13/irb/8bimiptc/iptc/caption", "Iptc Caption"},
          {u"/com/TextEntry", "Jpeg Comment"}}},
        {&GUID_ContainerFormatPng,
         ".png",
         {{u"/xmp/dc:title/x-default", "Xmp Title"}, {u"/app1/ifd/{ushort=271}", ""}}},
    };
    for (const Target& t : targets) {
        const auto bytes =
            encode(*t.container, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {}, [&](IWICBitmapFrameEncode* f) {
                rt::com_ptr<IWICMetadataBlockWriter> writer;
                ASSERT_EQ(f->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()), S_OK);
                ASSERT_EQ(writer->InitializeFromBlockReader(blocks.get()), S_OK);
            });
        auto frame = decode(bytes);
        ASSERT_TRUE(frame) << t.extension;
        rt::com_ptr<IWICMetadataQueryReader> reader;
        ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
        for (const auto& [query, expected] : t.reads) {
            PROPVARIANT v{};
            const HRESULT hr = reader->GetMetadataByName(query, &v);
            const std::string got = hr < 0              ? ""
                                    : v.vt == VT_LPSTR  ? v.pszVal
                                    : v.vt == VT_LPWSTR ? rt::to_string(v.pwszVal)
                                                        : "vt";
            EXPECT_EQ(got, expected) << t.extension << " " << rt::to_string(query);
            PropVariantClear(&v);
        }
    }
}

// A PNG's colour chunks (gAMA, cHRM, sRGB) copied with its blocks are written, before the image
// data as PNG requires; an ICC profile given to the frame replaces the sRGB chunk.
TEST(BlockWriter, PngColourChunksCopiedFromAPngAreWritten) {
    auto source = fixtureFrame("png_meta_srgb.png");  // gamma 2.2, white x 0.3127, relative colorimetric
    ASSERT_TRUE(source);
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    ASSERT_EQ(source->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), S_OK);
    for (const bool withProfile : {false, true}) {
        const auto bytes =
            encode(GUID_ContainerFormatPng, pattern(8, 8, GUID_WICPixelFormat24bppBGR, true), {},
                   [&](IWICBitmapFrameEncode* f) {
                       rt::com_ptr<IWICMetadataBlockWriter> writer;
                       ASSERT_EQ(f->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()), S_OK);
                       ASSERT_EQ(writer->InitializeFromBlockReader(blocks.get()), S_OK);
                       if (!withProfile) return;
                       auto profiled = fixtureFrame("png_meta_icc.png");
                       rt::com_ptr<IWICColorContext> context;
                       ASSERT_EQ(factory()->CreateColorContext(context.put()), S_OK);
                       UINT count = 0;
                       IWICColorContext* raw = context.get();
                       ASSERT_EQ(profiled->GetColorContexts(1, &raw, &count), S_OK);
                       ASSERT_EQ(f->SetColorContexts(1, &raw), S_OK);
                   });
        // Chunk name to its data, and whether each came before the first IDAT.
        std::map<std::string, std::vector<BYTE>> chunks;
        bool beforeData = true, allBeforeData = true;
        for (std::size_t at = 8; at + 12 <= bytes.size();) {
            const std::uint32_t n =
                std::uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
            const std::string name(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
            if (name == "IDAT") beforeData = false;
            if ((name == "gAMA" || name == "cHRM" || name == "sRGB") && !beforeData) allBeforeData = false;
            chunks[name].assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + std::min<std::size_t>(n, 4));
            at += 12 + n;
        }
        EXPECT_TRUE(allBeforeData);
        EXPECT_EQ(chunks["gAMA"], (std::vector<BYTE>{0, 0, 0xB1, 0x8F})) << "45455: 1 / 2.2";
        EXPECT_EQ(chunks["cHRM"], (std::vector<BYTE>{0, 0, 0x7A, 0x26})) << "31270: white x";
        EXPECT_EQ(chunks.count("iCCP"), withProfile ? 1u : 0u);
        EXPECT_EQ(chunks.count("sRGB") ? chunks["sRGB"] : std::vector<BYTE>{},
                  withProfile ? std::vector<BYTE>{} : std::vector<BYTE>{1});
    }
}

}  // namespace

namespace {

TEST(BlockWriter, ContainerBlocksGoFromADecoderToAnEncoder) {
    std::ifstream file(std::string(FIXTURE_DIR) + "/gif_anim.gif", std::ios::binary);
    auto stream = rt::make_self<MemoryStream>(std::vector<BYTE>(std::istreambuf_iterator<char>(file), {}));
    rt::com_ptr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    ASSERT_EQ(decoder->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), S_OK);
    UINT count = 0;
    ASSERT_EQ(blocks->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3u);  // logical screen, NETSCAPE2.0 extension, comment

    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatGif, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(rt::make_self<MemoryStream>().get(), WICBitmapEncoderNoCache), S_OK);
    rt::com_ptr<IWICMetadataBlockWriter> writer;
    ASSERT_EQ(encoder->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()), S_OK);
    ASSERT_EQ(writer->InitializeFromBlockReader(blocks.get()), S_OK);
    UINT copied = 0;
    ASSERT_EQ(writer->GetCount(&copied), S_OK);
    EXPECT_EQ(copied, 3u);
    rt::com_ptr<IWICMetadataQueryWriter> query;
    ASSERT_EQ(encoder->GetMetadataQueryWriter(query.put()), S_OK);
    PROPVARIANT text{};
    ASSERT_EQ(query->GetMetadataByName(u"/commentext/TextEntry", &text), S_OK);
    EXPECT_EQ(std::string(text.pszVal), "trailing");
    PropVariantClear(&text);

    // A JPEG decoder has no blocks of its own, and a PNG encoder takes none.
    auto jpeg =
        rt::make_self<MemoryStream>(encode(GUID_ContainerFormatJpeg, pattern(4, 4, GUID_WICPixelFormat24bppBGR, true)));
    ASSERT_EQ(factory()->CreateDecoderFromStream(jpeg.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    EXPECT_EQ(decoder->QueryInterface(IWICMetadataBlockReader::iid, blocks.put_void()), E_NOINTERFACE);
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), S_OK);
    EXPECT_EQ(encoder->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()), E_NOINTERFACE);
}

}  // namespace
