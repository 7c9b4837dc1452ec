// JPEG frames decoding at reduced sizes, held to libjpeg's own scaled decode, and the scaler
// starting from them.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "WicTestSupport.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"
#include "platform/imaging/wicapi/IWICBitmapSourceTransform.h"

// Last: its TRUE and FALSE are macros, the platform's are constants.
#include <jpeglib.h>

namespace {

using namespace wic_test;
using Bytes = std::vector<BYTE>;

// Row y starts at y * width * bytes per pixel. inMemory and the rectangle check index the pixels
// on that rule, so padding must not be added.
struct Decoded {
    UINT width = 0, height = 0;
    Bytes pixels;  // rows tightly packed
};

// The fixture decoded by libjpeg itself at 1/divisor, in outSpace (CMYK inverted, as Adobe
// writes it, back to 0 = no ink).
Decoded libjpegDecode(const char* name, unsigned divisor, J_COLOR_SPACE outSpace) {
    std::ifstream file(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    // jpeg_mem_src keeps a pointer and doesn't copy, so this buffer has to live until the
    // decompressor is destroyed.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    // Colour space and scale belong between these two calls: jpeg_read_header sets the defaults
    // and would overwrite them, and jpeg_start_decompress fixes the output size from them.
    c.out_color_space = outSpace;
    c.scale_num = 1;
    c.scale_denom = divisor;
    jpeg_start_decompress(&c);
    // The output size is read after the start call, when it already includes the scale: 101 x 67
    // at 1/8 becomes 13 x 9.
    Decoded d{c.output_width, c.output_height, {}};
    const std::size_t row = std::size_t{c.output_width} * c.output_components;
    d.pixels.resize(row * c.output_height);
    while (c.output_scanline < c.output_height) {
        // jpeg_read_scanlines moves output_scanline forward itself, so the target row is worked
        // out from it on each turn.
        JSAMPROW line = d.pixels.data() + row * c.output_scanline;
        jpeg_read_scanlines(&c, &line, 1);
    }
    // Taken before the decompressor is destroyed. The inversion maps 255 to 0 and applies to CMYK
    // output alone, since the other colour spaces need no change.
    const bool invert = c.saw_Adobe_marker && outSpace == JCS_CMYK;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    if (invert)
        for (BYTE& b : d.pixels) b = static_cast<BYTE>(~b);
    return d;
}

// Null when the frame failed to open or doesn't offer the interface. The frame pointer is released
// on return, so the returned interface has to keep alive whatever it decodes from.
rt::com_ptr<IWICBitmapSourceTransform> transformOf(const char* name) {
    auto frame = frameOf(name);
    return frame ? frame.try_as<IWICBitmapSourceTransform>() : nullptr;
}

// For formats that FindPixelFormat knows, as the result is used directly; formatName copes with
// unknown ones.
UINT bitsPerPixelOfFormat(const WICPixelFormatGUID& format) { return imaging::FindPixelFormat(format)->bitsPerPixel; }

// Width and height name the reduced frame, and rect, when given, a part of it in the reduced
// frame's own coordinates. For 13 x 9 in 24bpp with a rectangle of 11 x 8, a row holds 33 bytes,
// the stride is 36 and the buffer 288. The padding is cut away again, so the result compares
// directly with tightly packed rows.
Bytes copyScaled(IWICBitmapSourceTransform* t, UINT width, UINT height, const WICPixelFormatGUID& format, const WICRect* rect = nullptr) {
    // The interface takes the format through a mutable pointer, so it gets a copy and the caller's
    // constant stays untouched.
    WICPixelFormatGUID asked = format;
    const UINT bpp = bitsPerPixelOfFormat(format);
    const UINT w = rect ? UINT(rect->Width) : width, h = rect ? UINT(rect->Height) : height;
    const UINT stride = w * bpp / 8 + 3;  // a padded stride, to see rows land where asked
    // The fill value makes rows that were not written differ from the reference instead of passing
    // as black.
    Bytes out(std::size_t{stride} * h, 0xCD);
    EXPECT_EQ(t->CopyPixels(rect, width, height, &asked, WICBitmapTransformRotate0, stride, UINT(out.size()), out.data()), S_OK);
    Bytes packed;
    for (UINT y = 0; y < h; ++y) packed.insert(packed.end(), out.begin() + std::size_t{stride} * y, out.begin() + std::size_t{stride} * y + w * bpp / 8);
    return packed;
}

TEST(SourceTransform, OnlyFramesOfCodecsThatScaleOfferIt) {
    EXPECT_TRUE(transformOf("jpeg_scaled_420.jpg"));
    EXPECT_TRUE(transformOf("jpeg_cmyk.jpg"));
    EXPECT_FALSE(transformOf("png_rgba8.png"));
    EXPECT_FALSE(transformOf("gif_256colors.gif"));
}

// Reduced sides round up: 101 / 8 gives 13 and 67 / 8 gives 9. Both sides have to be covered, so
// 52 x 10 needs the full frame because 51 is one too narrow, and 1 x 35 does because 34 is one too
// low. A request above the full size gets the full size, and 0 x 0 gets the smallest one.
TEST(SourceTransform, ClosestSizeIsTheSmallestNotBelowTheRequest) {
    auto t = transformOf("jpeg_scaled_420.jpg");  // 101 x 67: 51x34, 26x17, 13x9
    ASSERT_TRUE(t);
    struct Case {
        UINT width, height, closestWidth, closestHeight;
    };
    const Case cases[] = {
        {101, 67, 101, 67}, {500, 10, 101, 67}, {52, 10, 101, 67}, {51, 34, 51, 34}, {27, 1, 51, 34},
        {26, 17, 26, 17},   {14, 9, 26, 17},    {13, 9, 13, 9},    {0, 0, 13, 9},     {1, 35, 101, 67},
    };
    for (const Case& c : cases) {
        // The call overwrites its arguments with the answer, so the row's request is copied and
        // stays intact for the messages.
        UINT w = c.width, h = c.height;
        ASSERT_EQ(t->GetClosestSize(&w, &h), S_OK);
        EXPECT_EQ(w, c.closestWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.closestHeight) << c.width << "x" << c.height;
    }
}

TEST(SourceTransform, ClosestFormatAndTransform) {
    auto t = transformOf("jpeg_scaled_420.jpg");
    ASSERT_TRUE(t);
    struct Case {
        WICPixelFormatGUID asked, closest;
    };
    // A format that can't be delivered is replaced by this frame's 24bpp BGR, and the call still
    // succeeds.
    const Case cases[] = {
        {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppBGR},
        {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppBGRA},
        {GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat8bppGray},
        {GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat24bppBGR},
        {GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat24bppBGR},
    };
    for (const Case& c : cases) {
        WICPixelFormatGUID format = c.asked;
        ASSERT_EQ(t->GetClosestPixelFormat(&format), S_OK);
        EXPECT_EQ(format, c.closest) << formatName(c.asked);
    }
    BOOL supported = FALSE;
    EXPECT_EQ(t->DoesSupportTransform(WICBitmapTransformRotate0, &supported), S_OK);
    EXPECT_TRUE(supported);
    // The flag is still TRUE from the call before, so the check below also proves that a refused
    // turn writes FALSE.
    EXPECT_EQ(t->DoesSupportTransform(WICBitmapTransformRotate90, &supported), S_OK);
    EXPECT_FALSE(supported);
}

TEST(SourceTransform, EveryScaleMatchesLibjpegPixelForPixel) {
    struct Case {
        const char* file;
        WICPixelFormatGUID format;
        J_COLOR_SPACE space;
    };
    // Format and colour space in a row have the same byte order, which lets the pixels be compared
    // without conversion.
    const Case cases[] = {
        {"jpeg_scaled_420.jpg", GUID_WICPixelFormat24bppBGR, JCS_EXT_BGR},
        {"jpeg_scaled_420.jpg", GUID_WICPixelFormat32bppBGRA, JCS_EXT_BGRA},
        {"jpeg_scaled_gray.jpg", GUID_WICPixelFormat8bppGray, JCS_GRAYSCALE},  // progressive
        {"jpeg_cmyk.jpg", GUID_WICPixelFormat32bppCMYK, JCS_CMYK},
    };
    for (const Case& c : cases) {
        auto t = transformOf(c.file);
        ASSERT_TRUE(t) << c.file;
        for (const unsigned divisor : {1u, 2u, 4u, 8u}) {
            const Decoded expected = libjpegDecode(c.file, divisor, c.space);
            // The size libjpeg computed goes in and has to come back unchanged, which shows that
            // both round the reduced sides alike.
            UINT w = expected.width, h = expected.height;
            ASSERT_EQ(t->GetClosestSize(&w, &h), S_OK);
            ASSERT_EQ(w, expected.width) << c.file << " 1/" << divisor;
            ASSERT_EQ(h, expected.height) << c.file << " 1/" << divisor;
            EXPECT_EQ(copyScaled(t.get(), w, h, c.format), expected.pixels) << c.file << " " << formatName(c.format) << " 1/" << divisor;
            // A rectangle of the reduced frame, asked twice: decoded once and kept, then copied.
            const UINT bytes = bitsPerPixelOfFormat(c.format) / 8;
            // Leaves out the first and last column and the top row, so a copy that ignores the
            // offset fails. For 13 x 9 it covers columns 1 to 11 and rows 1 to 8.
            const WICRect rect{1, 1, INT(w) - 2, INT(h) - 1};
            Bytes part;
            for (UINT y = 1; y < h; ++y) {
                // Skips y full rows and one pixel. In a BGR frame 13 wide, row 1 begins at byte
                // (13 + 1) * 3 = 42.
                const auto from = expected.pixels.begin() + (std::size_t{y} * w + 1) * bytes;
                part.insert(part.end(), from, from + std::size_t{w - 2} * bytes);
            }
            for (int pass = 0; pass < 2; ++pass)
                EXPECT_EQ(copyScaled(t.get(), w, h, c.format, &rect), part) << c.file << " 1/" << divisor << " pass " << pass;
        }
    }
}

TEST(SourceTransform, BadArgumentsGetThePlatformsCodes) {
    auto t = transformOf("jpeg_scaled_420.jpg");
    ASSERT_TRUE(t);
    Bytes buffer(4096);
    // Not const, because CopyPixels takes the format through a mutable pointer.
    WICPixelFormatGUID bgr = GUID_WICPixelFormat24bppBGR, rgba64 = GUID_WICPixelFormat64bppRGBA;
    // The reduced frame is 13 wide, so a width of 14 goes one column past it.
    const WICRect outside{0, 0, 14, 9}, negative{-1, 0, 2, 2};
    struct Case {
        const char* what;
        const WICRect* rect;
        UINT width, height;
        WICPixelFormatGUID* format;
        WICBitmapTransformOptions transform;
        UINT stride, size;
        BYTE* buffer;
        HRESULT expected;
    };
    // A valid 13 x 9 BGR copy needs a stride of 39 and 351 bytes, and the rows depart from that.
    // Strides suit the odd request where there is one: 42 for 14 pixels, 104 for 13 pixels of 64
    // bits, 27 for the 9-pixel rows of a turned image. 13 x 17 mixes the 1/8 width with the 1/4
    // height. 50 x 33 would need 4950 bytes, more than the 4096 given, so its code also shows that
    // the size is judged before the buffer.
    const Case cases[] = {
        {"null buffer", nullptr, 13, 9, &bgr, WICBitmapTransformRotate0, 39, 4096, nullptr, E_INVALIDARG},
        {"size not offered", nullptr, 50, 33, &bgr, WICBitmapTransformRotate0, 150, 4096, buffer.data(), WINCODEC_ERR_INVALIDPARAMETER},
        {"sides of two scales", nullptr, 13, 17, &bgr, WICBitmapTransformRotate0, 39, 4096, buffer.data(), E_INVALIDARG},
        {"zero size", nullptr, 0, 0, &bgr, WICBitmapTransformRotate0, 39, 4096, buffer.data(), E_INVALIDARG},
        {"rectangle past the reduced frame", &outside, 13, 9, &bgr, WICBitmapTransformRotate0, 42, 4096, buffer.data(), E_INVALIDARG},
        {"negative rectangle", &negative, 13, 9, &bgr, WICBitmapTransformRotate0, 6, 4096, buffer.data(), E_INVALIDARG},
        {"short stride", nullptr, 13, 9, &bgr, WICBitmapTransformRotate0, 38, 4096, buffer.data(), E_INVALIDARG},
        {"short buffer", nullptr, 13, 9, &bgr, WICBitmapTransformRotate0, 39, 39 * 9 - 1, buffer.data(), WINCODEC_ERR_INSUFFICIENTBUFFER},
        {"format not offered", nullptr, 13, 9, &rgba64, WICBitmapTransformRotate0, 104, 4096, buffer.data(), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
        {"a turn", nullptr, 13, 9, &bgr, WICBitmapTransformRotate90, 27, 4096, buffer.data(), WINCODEC_ERR_UNSUPPORTEDOPERATION},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->CopyPixels(c.rect, c.width, c.height, c.format, c.transform, c.stride, c.size, c.buffer), c.expected) << c.what;
    // No format: the frame's own.
    EXPECT_EQ(t->CopyPixels(nullptr, 13, 9, nullptr, WICBitmapTransformRotate0, 39, 4096, buffer.data()), S_OK);
    UINT w = 1;
    EXPECT_EQ(t->GetClosestSize(&w, nullptr), E_INVALIDARG);
    EXPECT_EQ(t->GetClosestSize(nullptr, &w), E_INVALIDARG);
    EXPECT_EQ(t->GetClosestPixelFormat(nullptr), E_INVALIDARG);
    EXPECT_EQ(t->DoesSupportTransform(WICBitmapTransformRotate0, nullptr), E_INVALIDARG);
}

// A file whose data ends early fails at every scale as it does at full size, without the made-up
// rest of the frame.
TEST(SourceTransform, ShortFileFailsAtEveryScale) {
    auto frame = frameOf("damaged/jpeg_arith_truncated.jpg");
    ASSERT_TRUE(frame);
    auto t = frame.try_as<IWICBitmapSourceTransform>();
    ASSERT_TRUE(t);
    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    // One byte per pixel, here and in the strides below, which suits an 8-bit frame.
    Bytes full(std::size_t{width} * height);
    // The failing code is kept, because the reduced decodes have to return this same code and not
    // merely some error.
    const HRESULT whole = frame->CopyPixels(nullptr, width, UINT(full.size()), full.data());
    EXPECT_LT(whole, 0);
    for (const UINT divisor : {2u, 8u}) {
        // Rounds up as the decoder does: a side of 101 at 1/8 would be 108 / 8 = 13.
        UINT w = (width + divisor - 1) / divisor, h = (height + divisor - 1) / divisor;
        ASSERT_EQ(t->GetClosestSize(&w, &h), S_OK);
        EXPECT_EQ(t->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w, UINT(full.size()), full.data()), whole) << divisor;
        // Even a request for the top row alone has to report the failure, so a caller copying in
        // strips learns of it at the first one.
        const WICRect row{0, 0, INT(w), 1};
        EXPECT_EQ(t->CopyPixels(&row, w, h, nullptr, WICBitmapTransformRotate0, w, UINT(full.size()), full.data()), whole) << divisor;
    }
}

rt::com_ptr<IWICBitmapSource> scaled(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode) {
    rt::com_ptr<IWICBitmapScaler> s;
    EXPECT_EQ(factory()->CreateBitmapScaler(s.put()), S_OK);
    EXPECT_EQ(s->Initialize(source, width, height, mode), S_OK);
    return rt::com_ptr<IWICBitmapSource>(s.get());
}

// The stride is width * 3, so the picture must have been decoded to JCS_EXT_BGR. The cast is there
// because the factory method takes a mutable pointer.
rt::com_ptr<IWICBitmapSource> inMemory(const Decoded& d) {
    rt::com_ptr<IWICBitmap> b;
    EXPECT_EQ(factory()->CreateBitmapFromMemory(d.width, d.height, GUID_WICPixelFormat24bppBGR, d.width * 3, UINT(d.pixels.size()),
                                                const_cast<BYTE*>(d.pixels.data()), b.put()),
              S_OK);
    return rt::com_ptr<IWICBitmapSource>(b.get());
}

// The scaler over a JPEG frame filters from the smallest reduced decode not below its output,
// which is what filtering an in-memory copy of libjpeg's reduced decode gives; nearest neighbour
// keeps picking pixels of the whole frame.
TEST(SourceTransform, ScalerStartsFromTheClosestReducedDecode) {
    const char* file = "jpeg_scaled_420.jpg";  // 101 x 67
    auto frame = frameOf(file);
    ASSERT_TRUE(frame);
    struct Case {
        UINT width, height;
        WICBitmapInterpolationMode mode;
        unsigned divisor;  // of the decode the output comes from
    };
    // The divisor follows from both sides. 20 x 12 fits in 26 x 17, so it starts from 1/4; 26 x 18
    // misses that by one row and starts from 1/2; 60 x 40 is wider than 51 and needs the full
    // frame. Nearest neighbour stays at 1 even for 20 x 12.
    const Case cases[] = {
        {13, 9, WICBitmapInterpolationModeFant, 8},   {20, 12, WICBitmapInterpolationModeFant, 4},
        {40, 30, WICBitmapInterpolationModeLinear, 2}, {26, 18, WICBitmapInterpolationModeHighQualityCubic, 2},
        {60, 40, WICBitmapInterpolationModeFant, 1},  {20, 12, WICBitmapInterpolationModeNearestNeighbor, 1},
        {202, 134, WICBitmapInterpolationModeCubic, 1},
    };
    for (const Case& c : cases) {
        // The decoded picture is a temporary that ends with this statement, so the bitmap has to
        // hold its own pixels.
        const auto reference = inMemory(libjpegDecode(file, c.divisor, JCS_EXT_BGR));
        auto ours = scaled(frame.get(), c.width, c.height, c.mode);
        const Bytes out = copyAll(ours.get(), 24);
        EXPECT_EQ(out, copyAll(scaled(reference.get(), c.width, c.height, c.mode).get(), 24)) << c.width << "x" << c.height << " mode " << c.mode;
        // Tiles of the output agree with the whole.
        const WICRect tile{3, 2, INT(c.width) / 2, INT(c.height) / 2};
        Bytes part(std::size_t{UINT(tile.Width)} * 3 * UINT(tile.Height));
        ASSERT_EQ(ours->CopyPixels(&tile, UINT(tile.Width) * 3, UINT(part.size()), part.data()), S_OK);
        // Row y of the tile is row y + 2 of the output. At 13 wide, the first one starts at byte
        // (2 * 13 + 3) * 3 = 87.
        for (INT y = 0; y < tile.Height; ++y)
            EXPECT_TRUE(std::equal(part.begin() + std::size_t(y) * tile.Width * 3, part.begin() + std::size_t(y + 1) * tile.Width * 3,
                                   out.begin() + (std::size_t(y + tile.Y) * c.width + tile.X) * 3))
                << c.width << "x" << c.height << " row " << y;
    }
}

}  // namespace
