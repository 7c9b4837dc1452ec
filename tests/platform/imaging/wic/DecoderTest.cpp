/*
 * Tests decoding from the stream to the pixels: finding the codec for some data, reading frames
 * and rectangles of them, and fetching the palettes, thumbnails and colour contexts that go with
 * them. Much of it compares two routes to the same pixels, such as a part with the whole frame,
 * tiles with one copy, or a direct decode with a conversion by rows. The parallel tests work out
 * the expected bytes on one thread first and then share a decoder, frame or converter between
 * threads. Refused calls are often followed by a valid one on the same object, to show that its
 * state has not changed.
 */
#include <thread>

#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICFrameDirectDecode.h"
#include "platform/imaging/wicapi/IWICResidentPixels.h"
#include "tests/platform/imaging/wic/WicTestSupport.h"

using namespace wic_test;

namespace {

// The size and the pixel format are those of frame 0; the count covers the whole container.
struct ContainerCase {
    const char* file;
    const rt::guid* container;
    UINT frames;
    UINT width, height;
    const rt::guid* format;
};

const ContainerCase kContainers[] = {
    {"jpeg_rgb.jpg", &GUID_ContainerFormatJpeg, 1, 16, 16, &GUID_WICPixelFormat24bppBGR},
    {"jpeg_gray.jpg", &GUID_ContainerFormatJpeg, 1, 16, 16, &GUID_WICPixelFormat8bppGray},
    {"jpeg_cmyk.jpg", &GUID_ContainerFormatJpeg, 1, 16, 16, &GUID_WICPixelFormat32bppCMYK},
    {"png_rgba8.png", &GUID_ContainerFormatPng, 1, 10, 6, &GUID_WICPixelFormat32bppBGRA},
    {"png_palette4.png", &GUID_ContainerFormatPng, 1, 10, 6, &GUID_WICPixelFormat4bppIndexed},
    {"png_gray1.png", &GUID_ContainerFormatPng, 1, 10, 6, &GUID_WICPixelFormatBlackWhite},
    {"png_rgb16.png", &GUID_ContainerFormatPng, 1, 10, 6, &GUID_WICPixelFormat48bppRGB},
    {"gif_anim.gif", &GUID_ContainerFormatGif, 4, 12, 10, &GUID_WICPixelFormat8bppIndexed},
    {"gif_disposals.gif", &GUID_ContainerFormatGif, 8, 2, 2, &GUID_WICPixelFormat8bppIndexed},
    {"bmp_16bit_565.bmp", &GUID_ContainerFormatBmp, 1, 10, 6, &GUID_WICPixelFormat16bppBGR565},
    {"bmp_8bit.bmp", &GUID_ContainerFormatBmp, 1, 10, 6, &GUID_WICPixelFormat8bppIndexed},
    {"ico_multi.ico", &GUID_ContainerFormatIco, 4, 8, 8, &GUID_WICPixelFormat32bppBGRA},
};

class Containers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(Containers, FormatFramesSizeAndPixelFormat) {
    const ContainerCase& c = GetParam();
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    GUID container;
    ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, *c.container);
    UINT frames = 0;
    ASSERT_EQ(decoder->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, c.frames);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    GUID format;
    frame->GetPixelFormat(&format);
    // The names are compared, so that a mismatch is reported in readable form.
    EXPECT_EQ(formatName(format), formatName(*c.format));
    rt::com_ptr<IWICBitmapFrameDecode> missing;
    // Frames count from 0, so the frame count itself is the first index that has no frame.
    EXPECT_EQ(decoder->GetFrame(c.frames, missing.put()), WINCODEC_ERR_FRAMEMISSING);
    // Frames answer as bitmap sources too.
    rt::com_ptr<IWICBitmapSource> source;
    EXPECT_EQ(frame->QueryInterface(IWICBitmapSource::iid, source.put_void()), S_OK);
}

// Test names may hold only letters, digits and underscores, so "jpeg_rgb.jpg" becomes
// "jpeg_rgb_jpg".
INSTANTIATE_TEST_SUITE_P(Decoder, Containers, ::testing::ValuesIn(kContainers), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Decoder, UnknownOrEmptyDataHasNoDecoder) {
    // Unknown bytes and no bytes at all get the same answer, that no codec fits. A null stream,
    // further down, is an invalid argument instead.
    for (std::string_view bytes : {std::string_view("not an image at all"), std::string_view()}) {
        auto stream = memoryStream(bytes);
        ASSERT_TRUE(stream);
        rt::com_ptr<IWICBitmapDecoder> decoder;
        EXPECT_EQ(
            factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
            WINCODEC_ERR_COMPONENTNOTFOUND);
        EXPECT_FALSE(decoder);
    }
    rt::com_ptr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(factory()->CreateDecoderFromStream(nullptr, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
              E_INVALIDARG);
}

TEST(Decoder, FromFilenameAndFromContainerFormat) {
    auto f = factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(f->CreateDecoderFromFilename(fixturePath("png_rgb8.png").c_str(), nullptr, 0x80000000,
                                           WICDecodeMetadataCacheOnLoad, decoder.put()),
              S_OK);
    EXPECT_EQ(
        f->CreateDecoderFromFilename(u"/no/such.png", nullptr, 0x80000000, WICDecodeMetadataCacheOnLoad, decoder.put()),
        HRESULT_ERROR_FILE_NOT_FOUND);

    // An empty decoder for a container is initialised once, with data of that container only.
    ASSERT_EQ(f->CreateDecoder(GUID_ContainerFormatGif, nullptr, decoder.put()), S_OK);
    UINT frames = 0;
    EXPECT_EQ(decoder->GetFrameCount(&frames), WINCODEC_ERR_NOTINITIALIZED);
    // The PNG is refused because this decoder was made for GIF. The refusal does not use up the
    // one initialisation, as the same object takes the GIF below.
    EXPECT_EQ(decoder->Initialize(fixtureStream("png_rgb8.png").get(), WICDecodeMetadataCacheOnDemand),
              WINCODEC_ERR_COMPONENTNOTFOUND);
    auto gif = fixtureStream("gif_anim.gif");
    DWORD capability = 0;
    // The query reads the stream before Initialize does. Initialize must then still succeed on the
    // same stream, wherever the query has left its position.
    ASSERT_EQ(decoder->QueryCapability(gif.get(), &capability), S_OK);
    EXPECT_TRUE(capability & WICBitmapDecoderCapabilityCanDecodeAllImages);
    ASSERT_EQ(decoder->Initialize(gif.get(), WICDecodeMetadataCacheOnDemand), S_OK);
    EXPECT_EQ(decoder->Initialize(gif.get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(f->CreateDecoder(rt::guid("12345678-9ABC-4DEF-8123-456789ABCDEF"), nullptr, decoder.put()),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

TEST(CopyPixels, RectanglesMatchTheWholeFrame) {
    auto frame = frameOf("jpeg_rgb.jpg");
    ASSERT_TRUE(frame);
    UINT stride = 0;
    // The rows of the whole frame may be longer than its pixels, so the stride is fetched too and
    // used to find each row in the comparison.
    const auto whole = copyAll(frame.get(), 24, &stride);
    const WICRect rect{3, 5, 7, 4};
    std::vector<BYTE> part(7 * 3 * 4);
    ASSERT_EQ(frame->CopyPixels(&rect, 21, static_cast<UINT>(part.size()), part.data()), S_OK);
    // Row y of the part is row 5 + y of the frame. It starts 3 pixels in, which is 3 * 3 = 9
    // bytes, and runs for 7 * 3 = 21 bytes.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(part[y * 21 + x], whole[(5 + y) * stride + 3 * 3 + x]) << x << "," << y;
}

TEST(CopyPixels, SubBytePixelsStartEachRow) {
    auto frame = frameOf("png_gray1.png");
    ASSERT_TRUE(frame);
    UINT stride = 0;
    const auto whole = copyAll(frame.get(), 1, &stride);
    // Columns 3 to 8 lie across two bytes of the source row. In the copy they must be shifted, so
    // that column 3 becomes the top bit of the output byte.
    const WICRect rect{3, 1, 6, 2};
    BYTE part[2] = {};
    ASSERT_EQ(frame->CopyPixels(&rect, 1, 2, part), S_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            // The leftmost pixel is the highest bit. Column 3 is bit 4 of byte 0, and column 8 is
            // bit 7 of byte 1. Only the six bits asked for are compared; the two left over in each
            // output byte are not.
            const int want = (whole[(1 + y) * stride + (3 + x) / 8] >> (7 - (3 + x) % 8)) & 1;
            EXPECT_EQ((part[y] >> (7 - x)) & 1, want) << x << "," << y;
        }
}

TEST(CopyPixels, BadArgumentsGetThePlatformsCodes) {
    auto frame = frameOf("png_rgb8.png");  // 10 x 6, 24 bpp: 30-byte rows
    ASSERT_TRUE(frame);
    std::vector<BYTE> buffer(30 * 6);
    const UINT size = static_cast<UINT>(buffer.size());
    // One call to CopyPixels, with the stride and size it is told. The limits are exact: with a
    // stride of 40 the last row still needs only 30 bytes, so 40 * 5 + 30 = 230 is enough. A
    // rectangle from column 5 with a width of 6 ends at 11 of 10 and is refused, while an empty
    // one succeeds.
    struct Case {
        const char* what;
        WICRect rect;
        bool useRect;
        UINT stride, size;
        bool nullBuffer;
        HRESULT expected;
    } cases[] = {
        {"whole", {}, false, 30, size, false, S_OK},
        {"null buffer", {}, false, 30, size, true, E_INVALIDARG},
        {"stride short of a row", {}, false, 29, size, false, E_INVALIDARG},
        {"buffer one byte short", {}, false, 30, size - 1, false, WINCODEC_ERR_INSUFFICIENTBUFFER},
        {"last row needs only its pixels", {}, false, 40, 40 * 5 + 30, false, S_OK},
        {"rect past the right edge", {5, 0, 6, 1}, true, 30, size, false, E_INVALIDARG},
        {"rect past the bottom", {0, 5, 1, 2}, true, 30, size, false, E_INVALIDARG},
        {"negative origin", {-1, 0, 2, 2}, true, 30, size, false, E_INVALIDARG},
        {"negative size", {0, 0, -2, 2}, true, 30, size, false, E_INVALIDARG},
        {"empty rect", {2, 2, 0, 0}, true, 30, size, false, S_OK},
    };
    for (const Case& c : cases) {
        // The memory really allocated holds at least the whole image, even when the call is told
        // of less. A wrong answer then shows as a wrong code and not as a write past the end.
        std::vector<BYTE> big(std::max<std::size_t>(c.size, buffer.size()));
        EXPECT_EQ(
            frame->CopyPixels(c.useRect ? &c.rect : nullptr, c.stride, c.size, c.nullBuffer ? nullptr : big.data()),
            c.expected)
            << c.what;
    }
}

TEST(CopyPixels, FramesOfOneDecoderCopyInParallel) {
    auto decoder = openFixture("gif_anim.gif");
    ASSERT_TRUE(decoder);
    std::vector<std::vector<BYTE>> expected(4);
    // The reference pixels are read on this thread, before any other thread touches the decoder.
    for (UINT i = 0; i < 4; ++i) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        decoder->GetFrame(i, frame.put());
        expected[i] = copyAll(frame.get(), 8);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Eight threads share four frames, so each frame is read by two threads at once, next to the
    // other frames of the same decoder.
    for (UINT t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            rt::com_ptr<IWICBitmapFrameDecode> frame;
            decoder->GetFrame(t % 4, frame.put());
            for (int round = 0; round < 20; ++round)
                if (copyAll(frame.get(), 8) != expected[t % 4]) ++mismatches;
        });
    // The threads use local variables by reference, so they must end before the count is read and
    // before the function returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The palette arguments are empty because the targets used here are not indexed, and without
// dithering the result depends on the pixels alone.
rt::com_ptr<IWICFormatConverter> convertedTo(IWICBitmapSource* source, const rt::guid& target) {
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory()->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom),
              S_OK);
    return converter;
}

// The renderer's path: tiles of a frame kept as its planes, converted to 32bppPBGRA through a
// format converter on several threads at once, outside the decoder's and the converter's locks.
TEST(CopyPixels, TilesOfAKeptFrameConvertInParallel) {
    auto frame = frameOf("planes/planes_420_restart_70x45.jpg");
    ASSERT_TRUE(frame);
    const auto converter = convertedTo(frame.get(), GUID_WICPixelFormat32bppPBGRA);
    const std::vector<BYTE> whole = copyAll(converter.get(), 32);  // decoded straight, nothing kept
    // The size is that of the fixture and must change with it, as the tile loops and the stride
    // are built from it.
    const UINT w = 70, h = 45, stride = w * 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                // A new buffer for each round, filled with 0xCD, so a tile that was skipped cannot
                // hide behind pixels from the round before.
                std::vector<BYTE> tiled(whole.size(), 0xCD);
                for (UINT y = 0; y < h; y += 9)
                    for (UINT x = 0; x < w; x += 11) {
                        // The tiles are 11 x 9 and are cut at the edges: 70 = 6 * 11 + 4, so the
                        // last column is 4 pixels wide, while 45 = 5 * 9 comes out even.
                        const WICRect r{INT(x), INT(y), INT(std::min(11u, w - x)), INT(std::min(9u, h - y))};
                        // Each tile is written to its place in the full image, with the stride of
                        // the full image. The tile at (11, 9) starts at 9 * 280 + 44 = 2564, and
                        // the size passed is what remains of the buffer from there.
                        const std::size_t at = std::size_t{y} * stride + x * 4;
                        if (converter->CopyPixels(&r, stride, UINT(tiled.size() - at), tiled.data() + at) != S_OK)
                            ++mismatches;
                    }
                if (tiled != whole) ++mismatches;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CopyPixels, DirectDecodeToAnotherFormatMatchesNative) {
    auto frame = frameOf("png_rgba8.png");
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICFrameDirectDecode> direct;
    ASSERT_EQ(frame->QueryInterface(IWICFrameDirectDecode::iid, direct.put_void()), S_OK);
    BOOL can = TRUE;
    // Whether the codec can decode into this format is left open. If it says no, both DecodeTo and
    // CopyPixelsAs have to refuse the format as well.
    ASSERT_EQ(direct->CanDecodeTo(GUID_WICPixelFormat128bppRGBAFloat, &can), S_OK);
    std::vector<BYTE> out(10 * 16 * 6);
    // Kept for the end of the test, because the variable is used again for the next format.
    const bool can128 = can;
    if (!can) {
        EXPECT_EQ(direct->DecodeTo(GUID_WICPixelFormat128bppRGBAFloat, 160, UINT(out.size()), out.data()),
                  WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    }
    ASSERT_EQ(direct->CanDecodeTo(GUID_WICPixelFormat32bppBGRA, &can), S_OK);
    ASSERT_TRUE(can);
    std::vector<BYTE> bgra(40 * 6);
    ASSERT_EQ(direct->DecodeTo(GUID_WICPixelFormat32bppBGRA, 40, UINT(bgra.size()), bgra.data()), S_OK);
    EXPECT_EQ(bgra, copyAll(frame.get(), 32));
    // A part, from the frame kept in the other format, and the rules of CopyPixels for it.
    const WICRect part{3, 2, 4, 3};
    // Four pixels of 4 bytes in each of three rows. The part starts at row 2 and 3 * 4 = 12 bytes
    // into each row of 40, which is where the loop below looks in the whole image.
    std::vector<BYTE> rows(16 * 3);
    ASSERT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormat32bppBGRA, &part, 16, UINT(rows.size()), rows.data()), S_OK);
    for (int y = 0; y < 3; ++y)
        EXPECT_TRUE(std::equal(rows.begin() + y * 16, rows.begin() + y * 16 + 16, bgra.begin() + (y + 2) * 40 + 12))
            << y;
    // The limits are the exact ones again: 15 is one byte short of a row of 16, and 47 is one byte
    // short of the three rows.
    EXPECT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormat32bppBGRA, &part, 15, UINT(rows.size()), rows.data()),
              E_INVALIDARG);
    EXPECT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormat32bppBGRA, &part, 16, UINT(rows.size() - 1), rows.data()),
              WINCODEC_ERR_INSUFFICIENTBUFFER);
    // Columns 8 to 11 of an image that is 10 pixels wide.
    const WICRect outside{8, 0, 4, 1};
    EXPECT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormat32bppBGRA, &outside, 16, UINT(rows.size()), rows.data()),
              E_INVALIDARG);
    // This value names no real layout, so there is nothing to decode into.
    EXPECT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormatDontCare, &part, 16, UINT(rows.size()), rows.data()),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    if (!can128) {
        EXPECT_EQ(direct->CopyPixelsAs(GUID_WICPixelFormat128bppRGBAFloat, &part, 64, 64 * 3, out.data()),
                  WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    }
}

// A converter over a frame that decodes into the target itself takes that path, for the whole
// frame and for tiles of it (from the frame decoded once in the target); its pixels must be those
// of the row-by-row conversion of the native pixels, here reached through an in-memory copy.
class DirectConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(DirectConversion, WholeFrameAndTilesMatchRowByRowConversion) {
    auto f = factory();
    auto frame = frameOf(GetParam());
    ASSERT_TRUE(frame);
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    rt::com_ptr<IWICBitmap> native;
    // The bitmap holds the native pixels but is not a frame, so a converter over it cannot ask a
    // codec to decode into the target. That makes it the reference for the other route.
    ASSERT_EQ(f->CreateBitmapFromSource(frame.get(), WICBitmapCacheOnLoad, native.put()), S_OK);
    for (const rt::guid* target :
         {&GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA,
          &GUID_WICPixelFormat32bppBGR, &GUID_WICPixelFormat24bppRGB}) {
        SCOPED_TRACE(formatName(*target));
        // The five targets have whole bytes per pixel, so the division by 8 is exact.
        const UINT bits = imaging::FindPixelFormat(*target)->bitsPerPixel, bpp = bits / 8, stride = w * bpp;
        const std::vector<BYTE> expected = copyAll(convertedTo(native.get(), *target).get(), bits);
        const auto direct = convertedTo(frame.get(), *target);
        EXPECT_EQ(copyAll(direct.get(), bits), expected);
        // Tiles of 7 x 5 in an order that is not the rows', so the kept frame is read at random.
        std::vector<BYTE> tiled(expected.size(), 0xCD);
        // Rows of tiles run from the bottom up. The count is rounded up, so a height of 16 gives
        // (16 + 4) / 5 = 4 rows, the last of them 1 pixel high. The test comes before the
        // decrement, so the unsigned counter ends after row 0.
        for (UINT ty = (h + 4) / 5; ty-- > 0;)
            for (UINT tx = 0; tx * 7 < w; ++tx) {
                const WICRect r{INT(tx * 7), INT(ty * 5), INT(std::min(7u, w - tx * 7)), INT(std::min(5u, h - ty * 5))};
                // The offset puts the tile in its place in the full image, and the size passed is
                // the rest of the buffer after it.
                ASSERT_EQ(direct->CopyPixels(&r, stride, UINT(tiled.size() - (r.Y * stride + r.X * bpp)),
                                             tiled.data() + r.Y * stride + r.X * bpp),
                          S_OK);
            }
        EXPECT_EQ(tiled, expected);
    }
}

// Frames keep what they decode, and so does a converter that takes its pixels straight from a
// frame; one that converts rows computes them.
TEST(ResidentPixels, FramesAndDirectConvertersOnly) {
    auto f = factory();
    auto frame = frameOf("jpeg_rgb.jpg");
    ASSERT_TRUE(frame);
    // A source that lacks the interface counts as not resident, the same as one that has it and
    // answers no.
    const auto resident = [](IWICBitmapSource* source) {
        rt::com_ptr<IWICResidentPixels> pixels;
        return source->QueryInterface(IWICResidentPixels::iid, pixels.put_void()) >= 0 && pixels->ArePixelsResident();
    };
    // No pixels have been read yet, so the answer says that the frame keeps its pixels, not that
    // they are already decoded.
    EXPECT_TRUE(resident(frame.get()));
    const struct {
        const rt::guid* target;
        bool resident;
    } cases[] = {
        {&GUID_WICPixelFormat24bppBGR, true},     // the frame's own format: no conversion
        {&GUID_WICPixelFormat32bppPBGRA, true},   // the codec decodes into it
        {&GUID_WICPixelFormat64bppPRGBA, false},  // converted row by row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatName(*c.target));
        rt::com_ptr<IWICFormatConverter> converter;
        ASSERT_EQ(f->CreateFormatConverter(converter.put()), S_OK);
        // Without a source the converter has nothing it could hand on. Its answer may change once
        // Initialize has set the source and the target.
        EXPECT_FALSE(resident(converter.get()));  // not initialised
        ASSERT_EQ(converter->Initialize(frame.get(), *c.target, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom),
                  S_OK);
        EXPECT_EQ(resident(converter.get()), c.resident);
    }
}

// There is no naming function here, so the cases are numbered by position, and a file added in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Decoders, DirectConversion,
                         ::testing::Values("jpeg_rgb.jpg", "jpeg_gray.jpg", "jpeg_rgb_progressive.jpg", "png_rgb8.png",
                                           "png_rgb16.png", "png_gray16.png", "png_rgba16.png", "png_rgba8.png",
                                           "png_palette4.png", "png_palette8_trns.png", "png_gray2.png",
                                           "png_rgba8_interlaced.png", "gif_anim.gif", "bmp_24bit.bmp",
                                           "planes/planes_420_restart_70x45.jpg"));

TEST(Palettes, FrameAndContainerTables) {
    auto f = factory();
    auto decoder = openFixture("gif_anim.gif");
    ASSERT_TRUE(decoder);
    rt::com_ptr<IWICPalette> palette;
    ASSERT_EQ(f->CreatePalette(palette.put()), S_OK);
    // The decoder gives the table that the whole GIF shares, while the frame, below, gives the one
    // its pixels use.
    ASSERT_EQ(decoder->CopyPalette(palette.get()), S_OK);
    UINT count = 0;
    palette->GetColorCount(&count);
    ASSERT_EQ(count, 4u);
    WICColor colors[4];
    palette->GetColors(4, colors, &count);
    // The remainder keeps each channel within a byte. Entry 3 has red 215, green 100 and blue 345
    // % 256 = 89, which makes 0xFFD76459.
    for (UINT i = 0; i < 4; ++i) {
        const WICColor want =
            0xFF000000u | ((i * 70 + 5) % 256) << 16 | ((i * 30 + 10) % 256) << 8 | ((i * 110 + 15) % 256);
        EXPECT_EQ(colors[i], want) << i;
    }
    // Frame 3 has its own table of 8 entries.
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    decoder->GetFrame(3, frame.put());
    ASSERT_EQ(frame->CopyPalette(palette.get()), S_OK);
    palette->GetColorCount(&count);
    EXPECT_EQ(count, 8u);

    EXPECT_EQ(frameOf("png_rgb8.png")->CopyPalette(palette.get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
    // The decoder is asked here, not its frame, and a PNG has no table at the level of the
    // container.
    EXPECT_EQ(openFixture("png_palette8.png")->CopyPalette(palette.get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
    // A GIF whose only table is the image's own: the container has none.
    const char noGlobalTable[] = {'G', 'I', 'F', '8', '9',        'a', 1,  0,  1,  0,  0,  0, 0, ',',  0,    0, 0,  0,
                                  1,   0,   1,   0,   char(0x80), 10,  20, 30, 40, 50, 60, 2, 2, 0x4C, 0x01, 0, ';'};
    // The length is passed along with the pointer, because the data contains zero bytes that would
    // end a plain string early.
    ASSERT_EQ(f->CreateDecoderFromStream(memoryStream({noGlobalTable, sizeof noGlobalTable}).get(), nullptr,
                                         WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    // The container must not offer the image's own table as if it were shared; only the frame has
    // it, as the next calls show.
    EXPECT_EQ(decoder->CopyPalette(palette.get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    ASSERT_EQ(frame->CopyPalette(palette.get()), S_OK);
    palette->GetColors(2, colors, &count);
    EXPECT_EQ(count, 2u);
    // The second colour is 40, 50, 60, which is 0x28, 0x32, 0x3C in hexadecimal, with full alpha
    // in front.
    EXPECT_EQ(colors[1], 0xFF28323Cu);
    ASSERT_EQ(frameOf("bmp_8bit.bmp")->CopyPalette(palette.get()), S_OK);
    EXPECT_EQ(frameOf("png_rgb8.png")->CopyPalette(nullptr), E_INVALIDARG);
}

TEST(Thumbnails, ExifThumbnailOfJpegFramesOnly) {
    auto decoder = openFixture("jpeg_rgb_exif.jpg");
    ASSERT_TRUE(decoder);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    decoder->GetFrame(0, frame.put());
    rt::com_ptr<IWICBitmapSource> thumbnail;
    // The thumbnail comes back as a source of its own, so its size and pixels are read just like
    // those of a frame.
    ASSERT_EQ(frame->GetThumbnail(thumbnail.put()), S_OK);
    UINT w = 0, h = 0;
    thumbnail->GetSize(&w, &h);
    EXPECT_EQ(w, 8u);
    EXPECT_FALSE(copyAll(thumbnail.get(), 24).empty());

    rt::com_ptr<IWICBitmapSource> none;
    // The file has a thumbnail, but it belongs to the frame. The decoder reports none, even for
    // the fixture whose frame has just given one.
    EXPECT_EQ(decoder->GetThumbnail(none.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_EQ(decoder->GetPreview(none.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(frameOf("jpeg_rgb.jpg")->GetThumbnail(none.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_EQ(frameOf("png_rgb8.png")->GetThumbnail(none.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
    // One pointer was passed to all the failing calls, and none of them may have set it.
    EXPECT_FALSE(none);
}

// Asks twice, as the interface requires: first with no array, for the count, then with that many
// empty contexts for the frame to fill. A caller can lower the number with the second argument.
// When the count is 0 the second call is left out and the result is empty.
std::vector<rt::com_ptr<IWICColorContext>> contextsOf(IWICBitmapFrameDecode* frame, UINT ask = 99) {
    UINT count = 0;
    EXPECT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
    count = std::min(count, ask);
    std::vector<rt::com_ptr<IWICColorContext>> contexts(count);
    // Plain pointers for the call; the references stay in the other vector, which must outlive it.
    std::vector<IWICColorContext*> raw;
    for (auto& c : contexts) {
        factory()->CreateColorContext(c.put());
        raw.push_back(c.get());
    }
    UINT filled = 0;
    if (count) {
        EXPECT_EQ(frame->GetColorContexts(count, raw.data(), &filled), S_OK);
    }
    // Keeps only the contexts that the frame says it has filled.
    contexts.resize(filled);
    return contexts;
}

TEST(ColorContexts, ExifColourSpaceAndIccProfiles) {
    auto exif = contextsOf(frameOf("jpeg_rgb_exif.jpg").get());
    ASSERT_EQ(exif.size(), 1u);
    WICColorContextType type{};
    exif[0]->GetType(&type);
    EXPECT_EQ(type, WICColorContextExifColorSpace);
    UINT space = 0;
    exif[0]->GetExifColorSpace(&space);
    EXPECT_EQ(space, 1u);

    for (const char* file : {"jpeg_cmyk_icc.jpg", "jpeg_icc_chunks.jpg", "png_meta_icc.png"}) {
        auto icc = contextsOf(frameOf(file).get());
        ASSERT_EQ(icc.size(), 1u) << file;
        icc[0]->GetType(&type);
        EXPECT_EQ(type, WICColorContextProfile);
        UINT size = 0;
        ASSERT_EQ(icc[0]->GetProfileBytes(0, nullptr, &size), S_OK);
        std::vector<BYTE> bytes(size);
        ASSERT_EQ(icc[0]->GetProfileBytes(size, bytes.data(), &size), S_OK);
        ASSERT_GE(bytes.size(), 40u);
        // An ICC profile carries this signature at bytes 36 to 39 of its header, so finding it
        // there shows that the bytes start at the right place. The length check before it makes
        // the read possible.
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "acsp") << file;
    }
    EXPECT_TRUE(contextsOf(frameOf("jpeg_rgb.jpg").get()).empty());
    // Set to a value other than 0, so that the 0 expected below must have been written by the
    // call.
    UINT count = 7;
    // The profile belongs to the frame, so the container succeeds and reports none.
    EXPECT_EQ(openFixture("jpeg_cmyk_icc.jpg")->GetColorContexts(0, nullptr, &count), S_OK);
    EXPECT_EQ(count, 0u);
    // Room for one context is promised but no array is given. Only a count of 0 may go with a null
    // array.
    EXPECT_EQ(frameOf("jpeg_rgb.jpg")->GetColorContexts(1, nullptr, &count), E_INVALIDARG);
}

}  // namespace
