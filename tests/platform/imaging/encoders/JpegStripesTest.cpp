// Large JPEG frames are compressed in stripes on all cores and joined by restart markers: the file
// must be, byte for byte, the one libjpeg writes itself with that restart interval, and decode to
// the pixels of libjpeg's file without restart markers.
#include <cstdio>

#include "EncoderTestSupport.h"
#include "platform/imaging/wicapi/IWICBitmapClipper.h"

// The platform's TRUE and FALSE come before libjpeg's macros.
#include <jpeglib.h>

namespace {

using namespace encoder_test;

struct Case {
    const char* name;
    UINT width, height;
    const GUID* format;
    BYTE subsampling;
    int lumaH, lumaV;  // 0 for libjpeg's own
    unsigned stripes;  // restart intervals the file should have
};

// 4000-pixel rows make stripes of a few MCU rows, so the markers' numbers wrap past RST7; 601 rows
// end in a short stripe and a short MCU row.
const Case kCases[] = {
    {"Bgr420", 4000, 601, &GUID_WICPixelFormat24bppBGR, WICJpegYCrCbSubsampling420, 2, 2, 19},
    {"Bgr422", 4000, 601, &GUID_WICPixelFormat24bppBGR, WICJpegYCrCbSubsampling422, 2, 1, 16},
    {"Bgr444", 4000, 601, &GUID_WICPixelFormat24bppBGR, WICJpegYCrCbSubsampling444, 1, 1, 16},
    {"Bgr440", 4000, 601, &GUID_WICPixelFormat24bppBGR, WICJpegYCrCbSubsampling440, 1, 2, 19},
    {"Gray", 4000, 601, &GUID_WICPixelFormat8bppGray, WICJpegYCrCbSubsamplingDefault, 0, 0, 5},
    {"Cmyk", 4000, 601, &GUID_WICPixelFormat32bppCMYK, WICJpegYCrCbSubsamplingDefault, 0, 0, 19},
    {"SmallBgr", 300, 200, &GUID_WICPixelFormat24bppBGR, WICJpegYCrCbSubsampling420, 2, 2, 1},
};

struct Stream {
    unsigned restartInterval = 0;  // DRI's, 0 without one
    unsigned restartMarkers = 0;
};

Stream readStream(const std::vector<BYTE>& bytes) {
    Stream s;
    for (std::size_t i = 0; i + 5 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF) continue;
        if (bytes[i + 1] == 0xDD) s.restartInterval = unsigned(bytes[i + 4]) << 8 | bytes[i + 5];
        // Past the scan header 0xFF is always stuffed or a marker, so RSTn cannot be data.
        if (bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) {
            EXPECT_EQ(bytes[i + 1], 0xD0 + s.restartMarkers % 8) << "marker " << s.restartMarkers;
            ++s.restartMarkers;
        }
    }
    return s;
}

// libjpeg compressing the image with our encoder's settings: quality 90, 96 dpi, CMYK ink inverted.
std::vector<BYTE> libjpegEncode(const Case& c, const Image& image, unsigned restartInterval) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    const int components = int(imaging::FindPixelFormat(*c.format)->bitsPerPixel / 8);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_EXT_BGR : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (c.lumaH) {
        cinfo.comp_info[0].h_samp_factor = c.lumaH;
        cinfo.comp_info[0].v_samp_factor = c.lumaV;
    }
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = 96;
    cinfo.restart_interval = restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(image.width) * std::size_t(components);
    std::vector<JSAMPLE> row(stride);
    for (UINT y = 0; y < image.height; ++y) {
        for (std::size_t i = 0; i < stride; ++i) {
            const BYTE b = image.pixels[y * stride + i];
            row[i] = components == 4 ? JSAMPLE(255 - b) : b;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<BYTE> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<BYTE> libjpegDecode(const std::vector<BYTE>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
    std::vector<BYTE> pixels(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {pixels.data() + stride * cinfo.output_scanline};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

TEST(JpegStripes, AreLibjpegsStreamWithRestartsAndItsPixelsWithout) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Image image = pattern(c.width, c.height, *c.format, false);
        const std::vector<BYTE> ours = encode(GUID_ContainerFormatJpeg, image, [&](IPropertyBag2* bag) {
            writeOption(bag, u"JpegYCrCbSubsampling", VT_UI1, c.subsampling);
        });
        const Stream stream = readStream(ours);
        EXPECT_EQ(stream.restartMarkers + 1, c.stripes);
        EXPECT_EQ(stream.restartInterval == 0, c.stripes == 1);
        EXPECT_EQ(ours, libjpegEncode(c, image, stream.restartInterval));
        EXPECT_EQ(libjpegDecode(ours), libjpegDecode(libjpegEncode(c, image, 0)));
    }
}

// Drawn 32-bit rows reach a BGR frame without a conversion pass (and a bitmap's without a copy);
// the file must still be the one their BGR bytes make (the fourth byte dropped, premultiplied or
// not), however the rows are split between 32-bit WriteSource and 24-bit WritePixels, and with a
// BitmapTransform, which keeps the whole image in the frame's format.
struct WideCase {
    const char* name;
    UINT width, height;  // the frame's
    const GUID* format;  // the 32-bit source's
    UINT margin;         // source columns left of the frame's, read through WriteSource's rectangle
    BYTE transform;
    bool lockable;  // a bitmap, or a source that is not one (a clipper over it)
};

// 4000-pixel rows make stripes of 32 rows, so 37-row bands start and end inside stripes, the first
// included, and 601 rows end in a short stripe and a short MCU row.
const WideCase kWideCases[] = {
    {"OpaqueBgrx", 4000, 601, &GUID_WICPixelFormat32bppBGR, 0, WICBitmapTransformRotate0, true},
    {"Premultiplied", 4000, 601, &GUID_WICPixelFormat32bppPBGRA, 3, WICBitmapTransformRotate0, true},
    {"PremultipliedNotABitmap", 4000, 601, &GUID_WICPixelFormat32bppPBGRA, 1, WICBitmapTransformRotate0, false},
    {"Straight", 301, 203, &GUID_WICPixelFormat32bppBGRA, 5, WICBitmapTransformRotate0, true},
    {"TurnedPremultiplied", 301, 203, &GUID_WICPixelFormat32bppPBGRA, 2, WICBitmapTransformRotate90, true},
};

// Noise with translucent and clear pixels; premultiplied colours kept within their alpha.
Image wideSource(const WideCase& c) {
    Image image = pattern(c.width + c.margin, c.height, *c.format, false);
    const bool premultiplied = *c.format == GUID_WICPixelFormat32bppPBGRA;
    for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        BYTE* px = &image.pixels[p];
        if (px[3] < 64) px[3] = px[3] < 16 ? 0 : 255;
        if (premultiplied)
            for (int k = 0; k < 3; ++k) px[k] = BYTE(px[k] * px[3] / 255);
    }
    return image;
}

Image bgrColumns(const Image& wide, UINT margin, UINT width) {
    Image bgr{width, wide.height, GUID_WICPixelFormat24bppBGR, {}, {}};
    bgr.pixels.resize(std::size_t{width} * 3 * wide.height);
    for (UINT y = 0; y < wide.height; ++y)
        for (UINT x = 0; x < width; ++x)
            std::memcpy(&bgr.pixels[(std::size_t{y} * width + x) * 3],
                        &wide.pixels[(std::size_t{y} * wide.width + margin + x) * 4], 3);
    return bgr;
}

// Bands of rows alternating between the 32-bit source and the BGR pixels, the first as asked.
std::vector<BYTE> encodeBands(const WideCase& c, const Image& wide, const Image& bgr, UINT band, bool wideFirst) {
    Session s(GUID_ContainerFormatJpeg, [&](IPropertyBag2* bag) {
        if (c.transform != WICBitmapTransformRotate0) writeOption(bag, u"BitmapTransform", VT_UI1, c.transform);
    });
    EXPECT_EQ(s.frame->SetSize(c.width, c.height), S_OK);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    EXPECT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat24bppBGR);
    rt::com_ptr<IWICBitmapSource> source(bitmapOf(wide).get());
    if (!c.lockable) {
        rt::com_ptr<IWICBitmapClipper> clipper;
        EXPECT_EQ(factory()->CreateBitmapClipper(clipper.put()), S_OK);
        const WICRect all{0, 0, INT(wide.width), INT(wide.height)};
        EXPECT_EQ(clipper->Initialize(source.get(), &all), S_OK);
        source = rt::com_ptr<IWICBitmapSource>(clipper.get());
    }
    const UINT stride = c.width * 3;
    bool fromWide = wideFirst;
    for (UINT y = 0; y < c.height; y += band, fromWide = !fromWide) {
        const UINT n = std::min(band, c.height - y);
        WICRect rect{INT(c.margin), INT(y), INT(c.width), INT(n)};
        const bool wholeSource = c.margin == 0 && n == c.height;
        if (fromWide)
            EXPECT_EQ(s.frame->WriteSource(source.get(), wholeSource ? nullptr : &rect), S_OK) << "row " << y;
        else
            EXPECT_EQ(s.frame->WritePixels(n, stride, stride * n, const_cast<BYTE*>(bgr.pixels.data()) + stride * y),
                      S_OK)
                << "row " << y;
    }
    return s.finish();
}

TEST(JpegStripes, ThirtyTwoBitRowsMakeTheFileTheirBgrBytesMake) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.name);
        const Image wide = wideSource(c);
        const Image bgr = bgrColumns(wide, c.margin, c.width);
        const std::vector<BYTE> reference = encodeBands(c, wide, bgr, c.height, false);
        if (c.transform == WICBitmapTransformRotate0) {
            const Case libjpeg{c.name, c.width, c.height, &GUID_WICPixelFormat24bppBGR, 0, 2, 2, 0};
            EXPECT_EQ(reference, libjpegEncode(libjpeg, bgr, readStream(reference).restartInterval));
        }
        EXPECT_EQ(encodeBands(c, wide, bgr, c.height, true), reference) << "all 32-bit";
        EXPECT_EQ(encodeBands(c, wide, bgr, 37, true), reference) << "32-bit first";
        EXPECT_EQ(encodeBands(c, wide, bgr, 37, false), reference) << "24-bit first";
    }
}

}  // namespace
