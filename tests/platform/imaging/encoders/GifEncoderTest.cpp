// The GIF encoder's animation: palettes, graphic control, positions and the loop extension, read
// back by our decoder's metadata and by ImageMagick.
#include <fstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"

namespace {

using namespace encoder_test;

rt::com_ptr<IWICPalette> paletteOf(const std::vector<WICColor>& colors) {
    rt::com_ptr<IWICPalette> palette;
    EXPECT_EQ(factory()->CreatePalette(palette.put()), S_OK);
    EXPECT_EQ(palette->InitializeCustom(const_cast<WICColor*>(colors.data()), static_cast<UINT>(colors.size())), S_OK);
    return palette;
}

template <typename T>
PROPVARIANT scalar(VARTYPE vt, T value) {
    PROPVARIANT v{};
    v.vt = vt;
    std::memcpy(&v.bVal, &value, sizeof value);
    return v;
}

PROPVARIANT bytes(std::vector<BYTE>& storage) {
    PROPVARIANT v{};
    v.vt = VT_VECTOR | VT_UI1;
    v.caub.cElems = static_cast<ULONG>(storage.size());
    v.caub.pElems = storage.data();
    return v;
}

void set(IWICMetadataQueryWriter* writer, const char16_t* name, const PROPVARIANT& value) {
    EXPECT_EQ(writer->SetMetadataByName(name, &value), S_OK)
        << std::string(name, name + std::char_traits<char16_t>::length(name));
}

PROPVARIANT get(IWICMetadataQueryReader* reader, const char16_t* name) {
    PROPVARIANT v{};
    EXPECT_EQ(reader->GetMetadataByName(name, &v), S_OK)
        << std::string(name, name + std::char_traits<char16_t>::length(name));
    return v;
}

struct Frame {
    UINT width, height;
    std::uint16_t left, top, delay;
    BYTE disposal;
    std::vector<WICColor> palette;  // empty: the encoder's
};

TEST(GifEncoder, AnimationKeepsItsControlsAndLoop) {
    std::vector<WICColor> global = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::vector<WICColor> local = {0xFFFFFFFF, 0x00000000, 0xFF808080};  // index 1 transparent
    const Frame frames[] = {
        {16, 12, 0, 0, 10, 1, {}},
        {8, 6, 4, 3, 20, 2, local},
        {5, 5, 11, 7, 35, 3, {}},
    };
    auto stream = rt::make_self<MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatGif, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    ASSERT_EQ(encoder->SetPalette(paletteOf(global).get()), S_OK);
    rt::com_ptr<IWICMetadataQueryWriter> container;
    ASSERT_EQ(encoder->GetMetadataQueryWriter(container.put()), S_OK);
    std::vector<BYTE> netscape{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, loop{3, 1, 4, 0, 0};
    set(container.get(), u"/appext/Application", bytes(netscape));
    set(container.get(), u"/appext/Data", bytes(loop));  // four repeats
    set(container.get(), u"/logscrdesc/Width", scalar(VT_UI2, std::uint16_t{16}));
    set(container.get(), u"/logscrdesc/Height", scalar(VT_UI2, std::uint16_t{12}));
    EXPECT_EQ(container->SetMetadataByName(u"/logscrdesc/Width", nullptr), E_INVALIDARG);

    std::vector<Image> written;
    for (const Frame& f : frames) {
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
        ASSERT_EQ(frame->Initialize(nullptr), S_OK);
        ASSERT_EQ(frame->SetSize(f.width, f.height), S_OK);
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
        if (!f.palette.empty()) {
            ASSERT_EQ(frame->SetPalette(paletteOf(f.palette).get()), S_OK);
        }
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        set(writer.get(), u"/grctlext/Delay", scalar(VT_UI2, f.delay));
        set(writer.get(), u"/grctlext/Disposal", scalar(VT_UI1, f.disposal));
        set(writer.get(), u"/imgdesc/Left", scalar(VT_UI2, f.left));
        set(writer.get(), u"/imgdesc/Top", scalar(VT_UI2, f.top));
        char comment[] = "made here";
        PROPVARIANT text{};
        text.vt = VT_LPSTR;
        text.pszVal = comment;
        if (&f == &frames[0]) set(writer.get(), u"/commentext/TextEntry", text);
        Image image = pattern(f.width, f.height, GUID_WICPixelFormat8bppIndexed, false);
        const std::size_t colours = f.palette.empty() ? global.size() : f.palette.size();
        for (BYTE& index : image.pixels) index = static_cast<BYTE>(index % colours);
        ASSERT_EQ(frame->WritePixels(f.height, f.width, static_cast<UINT>(image.pixels.size()), image.pixels.data()),
                  S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
        written.push_back(std::move(image));
    }
    // The global palette went out with the first frame.
    EXPECT_EQ(encoder->SetPalette(paletteOf(global).get()), WINCODEC_ERR_WRONGSTATE);
    ASSERT_EQ(encoder->Commit(), S_OK);

    auto decoder = decoderOf(stream->bytes);
    ASSERT_TRUE(decoder);
    const UINT count = frameCount(decoder.get());
    ASSERT_EQ(count, std::size(frames));
    rt::com_ptr<IWICMetadataQueryReader> screen;
    ASSERT_EQ(decoder->GetMetadataQueryReader(screen.put()), S_OK);
    PROPVARIANT data = get(screen.get(), u"/appext/Data");
    ASSERT_EQ(data.vt, VT_VECTOR | VT_UI1);
    EXPECT_EQ(std::vector<BYTE>(data.caub.pElems, data.caub.pElems + data.caub.cElems),
              (std::vector<BYTE>{3, 1, 4, 0}));
    PropVariantClear(&data);
    EXPECT_EQ(get(screen.get(), u"/logscrdesc/Width").uiVal, 16);
    for (UINT i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(i, frame.put()), S_OK);
        const Image back = read(frame.get());
        EXPECT_EQ(back.format, GUID_WICPixelFormat8bppIndexed);
        EXPECT_EQ(back.pixels, written[i].pixels);
        rt::com_ptr<IWICMetadataQueryReader> reader;
        ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
        EXPECT_EQ(get(reader.get(), u"/grctlext/Delay").uiVal, frames[i].delay);
        EXPECT_EQ(get(reader.get(), u"/grctlext/Disposal").bVal, frames[i].disposal);
        EXPECT_EQ(get(reader.get(), u"/imgdesc/Left").uiVal, frames[i].left);
        EXPECT_EQ(get(reader.get(), u"/imgdesc/Top").uiVal, frames[i].top);
        if (i == 0) {
            PROPVARIANT text = get(reader.get(), u"/commentext/TextEntry");
            EXPECT_EQ(std::string(text.vt == VT_LPSTR ? text.pszVal : ""), "made here");
            PropVariantClear(&text);
        }
        // The local palette's transparent entry became the transparent index.
        EXPECT_EQ(get(reader.get(), u"/grctlext/TransparencyFlag").boolVal != 0, i == 1);
        rt::com_ptr<IWICPalette> palette;
        ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
        ASSERT_EQ(frame->CopyPalette(palette.get()), S_OK);
        std::vector<WICColor> colors(256);
        UINT n = 0;
        ASSERT_EQ(palette->GetColors(256, colors.data(), &n), S_OK);
        const std::vector<WICColor>& expected = frames[i].palette.empty() ? global : frames[i].palette;
        ASSERT_GE(n, expected.size());
        EXPECT_EQ(std::vector<WICColor>(colors.begin(), colors.begin() + expected.size()), expected);
    }

    if (!haveTool("identify")) return;
    const std::string file = testing::TempDir() + "orv-gif-animation.gif";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream->bytes.data()), stream->bytes.size());
    // Delay, disposal and page geometry of each frame, then the loop count.
    EXPECT_EQ(run("identify -format '%T %D %g;' '" + file + "'"),
              "10 None 16x12+0+0;20 Background 16x12+4+3;35 Previous 16x12+11+7;");
    EXPECT_EQ(run("identify -format '%c' '" + file + "[0]'"), "made here");
    // ImageMagick counts the showings: the first and the four repeats.
    EXPECT_NE(run("identify -verbose '" + file + "[0]'").find("Iterations: 5"), std::string::npos);
    for (UINT i = 0; i < count; ++i) {
        EXPECT_EQ(worstDifference(ourDecode(stream->bytes, i), independentDecode(stream->bytes, ".gif", int(i)), true),
                  0)
            << i;
    }
    std::remove(file.c_str());
}

}  // namespace

namespace {

TEST(GifEncoder, CallsOutOfOrderAndMissingPalettes) {
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatGif, nullptr, encoder.put()), S_OK);
    rt::com_ptr<IWICMetadataQueryWriter> container;
    EXPECT_EQ(encoder->GetMetadataQueryWriter(container.put()), WINCODEC_ERR_NOTINITIALIZED);
    EXPECT_EQ(encoder->SetPalette(paletteOf({0xFF000000, 0xFFFFFFFF}).get()), WINCODEC_ERR_NOTINITIALIZED);
    auto stream = rt::make_self<MemoryStream>();
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_FRAMEMISSING);
    ASSERT_EQ(encoder->GetMetadataQueryWriter(container.put()), S_OK);
    PROPVARIANT delay = scalar(VT_UI2, std::uint16_t{5});
    EXPECT_EQ(container->SetMetadataByName(u"/grctlext/Delay", &delay), WINCODEC_ERR_PROPERTYNOTSUPPORTED);

    BYTE rows[4 * 4] = {};
    {
        // Neither the frame nor the encoder has a palette.
        Session s(GUID_ContainerFormatGif);
        ASSERT_EQ(s.frame->SetSize(4, 4), S_OK);
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        EXPECT_EQ(s.frame->WritePixels(4, 4, sizeof rows, rows), WINCODEC_ERR_PALETTEUNAVAILABLE);
    }
    for (int pass = 0; pass < 2; ++pass) {
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
        EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
        ASSERT_EQ(frame->Initialize(nullptr), S_OK);
        ASSERT_EQ(frame->SetSize(4, 4), S_OK);
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        EXPECT_EQ(writer->SetMetadataByName(u"/appext/Data", &delay), WINCODEC_ERR_PROPERTYNOTSUPPORTED);
        EXPECT_EQ(writer->SetMetadataByName(u"/grctlext/delay", &delay), S_OK);  // names ignore case
        ASSERT_EQ(frame->SetPalette(paletteOf({0xFF000000, 0xFFFFFFFF}).get()), S_OK);
        ASSERT_EQ(frame->WritePixels(3, 4, sizeof rows, rows), S_OK);
        EXPECT_EQ(writer->SetMetadataByName(u"/grctlext/Delay", &delay), WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
        ASSERT_EQ(frame->WritePixels(1, 4, 4, rows), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
    }
    ASSERT_EQ(encoder->Commit(), S_OK);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(stream->bytes.back(), ';');  // the trailer
}

TEST(GifEncoder, StreamWriteFailureGivesTheStreamsCode) {
    Session s(GUID_ContainerFormatGif);
    s.stream->writeFailure = STG_E_WRITEFAULT;
    ASSERT_EQ(s.frame->SetSize(300, 300), S_OK);
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    ASSERT_EQ(s.frame->SetPalette(paletteOf({0xFF000000, 0xFFFFFFFF}).get()), S_OK);
    const Image image = pattern(300, 300, format, false);
    HRESULT hr =
        s.frame->WritePixels(300, 300, static_cast<UINT>(image.pixels.size()), const_cast<BYTE*>(image.pixels.data()));
    if (hr >= 0) hr = s.frame->Commit();
    if (hr >= 0) hr = s.encoder->Commit();
    EXPECT_EQ(hr, STG_E_WRITEFAULT);
    EXPECT_EQ(s.encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
}

}  // namespace

namespace {

// A BGRA or BGR image of colour(x, y) (0xAARRGGBB), and the RGBA bytes decoders should give back.
struct Drawn {
    Image image;
    Rgba expected;
};

Drawn draw(UINT width, UINT height, bool alpha, WICColor (*colour)(UINT x, UINT y)) {
    Drawn d{{width, height, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR, {}, {}},
            {width, height, {}}};
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const WICColor c = colour(x, y);
            const BYTE a = alpha ? BYTE(c >> 24) : 255, r = BYTE(c >> 16), g = BYTE(c >> 8), b = BYTE(c);
            d.image.pixels.insert(d.image.pixels.end(), {b, g, r});
            if (alpha) d.image.pixels.push_back(a);
            // One bit of alpha: less than half opaque is transparent, whose colour the decoder chooses.
            const bool shown = a >= 128;
            d.expected.pixels.insert(d.expected.pixels.end(), {shown ? r : BYTE(0), shown ? g : BYTE(0),
                                                               shown ? b : BYTE(0), shown ? BYTE(255) : BYTE(0)});
        }
    return d;
}

int worstOpaqueDifference(Rgba a, const Rgba& b) {
    for (std::size_t i = 0; i < a.pixels.size() && a.pixels.size() == b.pixels.size(); i += 4)
        if (a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) std::fill_n(&a.pixels[i], 3, BYTE(0));
    return worstDifference(a, b, true);
}

// A frame written from colours gets a palette built from them: a source of few colours keeps them
// exactly, one of many comes close, pixels less than half opaque become the transparent index.
TEST(GifEncoder, ColourSourcesGetAnOptimalPalette) {
    struct Case {
        const char* name;
        Drawn drawn;
        int tolerance;
    };
    const Case cases[] = {
        {"six colours", draw(13, 9, false, [](UINT x, UINT y) { return WICColor(0xFF102030u * ((x / 3 + y) % 6)); }),
         0},
        {"gradient",
         draw(96, 64, false, [](UINT x, UINT y) { return WICColor(0xFF000000u | x * 2 << 16 | y * 3 << 8 | (x + y)); }),
         12},
        {"cut-out",
         draw(16, 16, true,
              [](UINT x, UINT y) { return x < 8 && y < 8 ? WICColor(0x40FF0000u) : WICColor(0xFF00FF00u | x * 16); }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(GUID_ContainerFormatGif);
        WICPixelFormatGUID format = c.drawn.image.format;
        ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, GUID_WICPixelFormat8bppIndexed);
        ASSERT_EQ(s.frame->WriteSource(bitmapOf(c.drawn.image).get(), nullptr), S_OK);
        const std::vector<BYTE> bytes = s.finish();
        EXPECT_LE(worstOpaqueDifference(ourDecode(bytes), c.drawn.expected), c.tolerance);
        if (haveTool("convert")) {
            EXPECT_LE(worstOpaqueDifference(independentDecode(bytes, ".gif"), c.drawn.expected), c.tolerance);
        }
    }
}

// With the encoder's palette, a colour source maps to its nearest entries and the frame carries
// no table of its own.
TEST(GifEncoder, ColourSourcesMapToTheEncodersPalette) {
    const Drawn grey = draw(8, 4, false, [](UINT x, UINT) { return WICColor(0xFF000000u | 0x010101u * (x * 36)); });
    auto stream = rt::make_self<MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatGif, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    ASSERT_EQ(encoder->SetPalette(paletteOf({0xFF000000, 0xFFFFFFFF}).get()), S_OK);
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
    ASSERT_EQ(frame->Initialize(nullptr), S_OK);
    ASSERT_EQ(frame->WriteSource(bitmapOf(grey.image).get(), nullptr), S_OK);
    ASSERT_EQ(frame->Commit(), S_OK);
    ASSERT_EQ(encoder->Commit(), S_OK);
    Rgba expected = grey.expected;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        if (i % 4 != 3) expected.pixels[i] = expected.pixels[i] < 128 ? 0 : 255;
    EXPECT_EQ(worstDifference(ourDecode(stream->bytes), expected, true), 0);
    auto decoded = decode(stream->bytes);
    ASSERT_TRUE(decoded);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(decoded->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT local = get(reader.get(), u"/imgdesc/LocalColorTableFlag");
    EXPECT_EQ(local.boolVal, VARIANT_FALSE);
}

}  // namespace
