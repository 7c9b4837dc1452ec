#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

struct DamagedCase {
    const char* file;
    CodecKind codec;
    HRESULT code;  // of the first step to fail: open, frame 0, or copying frame 0
};

const DamagedCase kCases[] = {
    {"damaged/png_truncated.png", CodecKind::Png, WINCODEC_ERR_STREAMREAD},
    {"damaged/png_bad_signature.png", CodecKind::Png, WINCODEC_ERR_BADHEADER},
    {"damaged/png_ihdr_crc.png", CodecKind::Png, WINCODEC_ERR_BADHEADER},
    {"damaged/png_huge.png", CodecKind::Png, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/png_tiny_file_big_image.png", CodecKind::Png, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/png_bad_idat.png", CodecKind::Png, WINCODEC_ERR_BADSTREAMDATA},
    {"damaged/jpeg_truncated.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"damaged/jpeg_header_only.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"damaged/jpeg_huge.jpg", CodecKind::Jpeg, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/jpeg_zero_width.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADHEADER},
    {"damaged/jpeg_bad_precision.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADHEADER},
    {"damaged/jpeg_cut_in_markers.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"damaged/jpeg_exif_loop.jpg", CodecKind::Jpeg, S_OK},
    {"damaged/gif_truncated.gif", CodecKind::Gif, WINCODEC_ERR_STREAMREAD},
    {"damaged/gif_bad_signature.gif", CodecKind::Gif, WINCODEC_ERR_BADHEADER},
    {"damaged/gif_huge_frame.gif", CodecKind::Gif, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/gif_bad_lzw.gif", CodecKind::Gif, WINCODEC_ERR_BADSTREAMDATA},
    {"damaged/gif_no_images.gif", CodecKind::Gif, WINCODEC_ERR_FRAMEMISSING},
    {"damaged/bmp_truncated.bmp", CodecKind::Bmp, WINCODEC_ERR_STREAMREAD},
    {"damaged/bmp_huge.bmp", CodecKind::Bmp, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/bmp_tiny_file_big_image.bmp", CodecKind::Bmp, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/bmp_bad_header_size.bmp", CodecKind::Bmp, WINCODEC_ERR_UNSUPPORTEDVERSION},
    {"damaged/bmp_palette_truncated.bmp", CodecKind::Bmp, WINCODEC_ERR_BADHEADER},
    {"damaged/bmp_rle8_overrun.bmp", CodecKind::Bmp, WINCODEC_ERR_STREAMREAD},
    {"damaged/bmp_rle8_delta_off_edge.bmp", CodecKind::Bmp, S_OK},
    {"damaged/bmp_rle_topdown.bmp", CodecKind::Bmp, WINCODEC_ERR_BADHEADER},
    {"damaged/ico_entry_outside.ico", CodecKind::Ico, WINCODEC_ERR_BADHEADER},
    {"damaged/ico_truncated_directory.ico", CodecKind::Ico, WINCODEC_ERR_BADHEADER},
    {"damaged/ico_huge_bitmap.ico", CodecKind::Ico, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"set2/damaged/tiff_huge_dims.tif", CodecKind::Tiff, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"set2/damaged/tiff_strip_beyond_end.tif", CodecKind::Tiff, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/tiff_rgb8_tiled_lzw_truncated.tif", CodecKind::Tiff, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/webp_lossy_truncated.webp", CodecKind::Webp, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/webp_anim_truncated.webp", CodecKind::Webp, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/webp_huge_canvas.webp", CodecKind::Webp, WINCODEC_ERR_BADHEADER},
    {"set2/damaged/heif_rgb8_thumb_truncated.heic", CodecKind::Heif, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/jxr_rgb8_truncated.jxr", CodecKind::Wmp, WINCODEC_ERR_STREAMREAD},
    // Its coded image cut to 64 bytes, the directory's byte count with it: jxrlib fails part way.
    {"set2/damaged/jxr_rgb8_codestream_cut.jxr", CodecKind::Wmp, WINCODEC_ERR_BADSTREAMDATA},
    {"set2/damaged/dds_huge.dds", CodecKind::Dds, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"set2/damaged/dds_truncated.dds", CodecKind::Dds, WINCODEC_ERR_STREAMREAD},
    {"set2/damaged/dds_array_overflow.dds", CodecKind::Dds, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"set2/damaged/dds_unknown_format.dds", CodecKind::Dds, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
    {"set2/damaged/dng_linear_truncated.dng", CodecKind::Tiff, WINCODEC_ERR_UNKNOWNIMAGEFORMAT},
    // Found by fuzzing: a chunk length of 2 GB in a 276-byte file was allocated before reading.
    {"fuzz/png_itxt_huge_length.png", CodecKind::Png, WINCODEC_ERR_STREAMREAD},
    // A highpass run past the block's last coefficient, which jxrlib looked up one past its table.
    {"fuzz/jxrlib_significant_run_segv.jxr", CodecKind::Wmp, S_OK},
    // An orientation of 0xD3000000 in the directory, on which jxrlib asserted.
    {"fuzz/jxrlib_orientation_assert.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    // An interleaved alpha plane's header that jxrlib failed to read, then asserted on.
    {"fuzz/jxrlib_alpha_plane_header_assert.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    // Grids whose descriptor is far larger than their ispe: libheif built the whole canvas.
    {"fuzz/heif_grid_larger_than_ispe.heic", CodecKind::Heif, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"fuzz/heif_grid_larger_than_ispe_2.heic", CodecKind::Heif, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    // A second grid whose descriptor lies past its idat box; libheif read on and allocated 685 MB.
    {"fuzz/heif_grid_105_tiles.heic", CodecKind::Heif, WINCODEC_ERR_BADHEADER},
    // Directories cut by the end of the file, on which jxrlib asserted or reserved gigabytes.
    {"fuzz/jxr_ifd_entry_cut_by_eof.jxr", CodecKind::Wmp, WINCODEC_ERR_STREAMREAD},
    {"fuzz/jxr_ifd_entry_cut_by_eof_2.jxr", CodecKind::Wmp, WINCODEC_ERR_STREAMREAD},
    {"fuzz/jxr_container_entry_huge_count.jxr", CodecKind::Wmp, WINCODEC_ERR_STREAMREAD},
    // A 16x16 scan under a 16384x16384 header: far too small for its size, like the PNG and BMP ones.
    {"fuzz/jpeg_16384_header_16x16_scan.jpg", CodecKind::Jpeg, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"damaged/jpeg_arith_truncated.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    // 4:2:0 frames, kept as their planes, cut inside the scan.
    {"damaged/jpeg_420_truncated.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"damaged/jpeg_420_progressive_truncated.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    // Its last scan repeated to 1001 scans, which libjpeg only warns about.
    {"damaged/jpeg_1001_scans.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADSTREAMDATA},
    // Its developed image is sound; its preview is refused (RawDecoderTest).
    {"fuzz/dng_thumbnail_huge_allocation.dng", CodecKind::Raw, S_OK},
    // Codestream headers jxrlib decoded anyway: a reserved internal colour format (null write),
    // and output formats other than the pixel format's (a division by zero, an assertion).
    {"fuzz/jxr_reserved_internal_format.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    {"fuzz/jxr_output_format_reserved.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    {"fuzz/jxr_output_format_not_pixel_format.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    {"fuzz/jxr_alpha_plane_arithmetic_differs.jxr", CodecKind::Wmp, WINCODEC_ERR_BADHEADER},
    // An EXIF thumbnail whose offset plus length wraps, read at open; the scan lacks its
    // quantisation table (as djpeg says too).
    {"fuzz/jpeg_exif_thumbnail_offset_wraps.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADSTREAMDATA},
};

Status firstFailure(const char* file, CodecKind codec) {
    auto decoder = findCodec(codec)->open(fixtureSource(file));
    if (!decoder.isOk()) return decoder.status();
    auto frame = decoder.value()->frame(0);
    if (!frame.isOk()) return frame.status();
    const FrameFacts& f = *frame.value();
    const std::uint64_t stride = rowBytes(f.layout, f.width);
    std::vector<std::uint8_t> pixels(stride * f.height);
    Status first = decoder.value()->copyPixels(0, nullptr, std::uint32_t(stride), pixels);
    // A failed decode is remembered, not retried into a different answer.
    EXPECT_EQ(decoder.value()->copyPixels(0, nullptr, std::uint32_t(stride), pixels).code(), first.code()) << file;
    return first;
}

[[nodiscard]] HRESULT firstFailure(const DamagedCase& c) { return firstFailure(c.file, c.codec).code(); }

class DamagedFixtures : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFixtures, GiveTheExactError) {
    const DamagedCase& c = GetParam();
    EXPECT_EQ(firstFailure(c), c.code) << std::hex << "0x" << std::uint32_t(firstFailure(c));
}

INSTANTIATE_TEST_SUITE_P(All, DamagedFixtures, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(name.rfind('/') + 1);
    for (char& ch : name) {
        if (ch == '.') ch = '_';
    }
    return name;
});

// libpng's and libjpeg's own words reach the caller, the first error's and not a later generic one.
struct MessageCase {
    const char* file;
    CodecKind codec;
    const char* message;
};

const MessageCase kMessages[] = {
    {"damaged/png_ihdr_crc.png", CodecKind::Png, "PNG: IHDR: CRC error"},
    {"damaged/png_bad_idat.png", CodecKind::Png, "PNG: IDAT: invalid distance too far back"},
    {"damaged/jpeg_truncated.jpg", CodecKind::Jpeg, "JPEG: Premature end of JPEG file"},
    {"damaged/jpeg_zero_width.jpg", CodecKind::Jpeg, "JPEG: Empty JPEG image (DNL not supported)"},
    {"damaged/jpeg_bad_precision.jpg", CodecKind::Jpeg, "JPEG: Unsupported JPEG data precision 7"},
    {"damaged/jpeg_cut_in_markers.jpg", CodecKind::Jpeg, "JPEG: Premature end of JPEG file"},
    {"damaged/jpeg_420_truncated.jpg", CodecKind::Jpeg, "JPEG: Premature end of JPEG file"},
    {"fuzz/jpeg_exif_thumbnail_offset_wraps.jpg", CodecKind::Jpeg, "JPEG: Quantization table 0x00 was not defined"},
    // The limit's own message, over the warning libjpeg gave first.
    {"damaged/jpeg_1001_scans.jpg", CodecKind::Jpeg, "JPEG: more than 1000 scans"},
};

TEST(DamagedFixtures, CarryTheLibrarysFirstMessage) {
    for (const MessageCase& c : kMessages) EXPECT_EQ(firstFailure(c.file, c.codec).message(), c.message) << c.file;
}

}  // namespace
}  // namespace imaging::codecs::test
