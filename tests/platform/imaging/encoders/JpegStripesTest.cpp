// Large JPEG frames are compressed in stripes on all cores and joined by restart markers: the file
// must be, byte for byte, the one libjpeg writes itself with that restart interval, and decode to
// the pixels of libjpeg's file without restart markers.
#include <cstdio>

#include "EncoderTestSupport.h"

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

}  // namespace
