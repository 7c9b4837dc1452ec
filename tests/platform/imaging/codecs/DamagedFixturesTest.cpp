#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

struct DamagedCase {
    const char* file;
    CodecKind codec;
    HRESULT code;  // of the first step to fail: open, frame 0, or copying frame 0
};

const DamagedCase kCases[] = {
    {"png_truncated.png", CodecKind::Png, WINCODEC_ERR_STREAMREAD},
    {"png_bad_signature.png", CodecKind::Png, WINCODEC_ERR_BADHEADER},
    {"png_ihdr_crc.png", CodecKind::Png, WINCODEC_ERR_BADHEADER},
    {"png_huge.png", CodecKind::Png, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"png_tiny_file_big_image.png", CodecKind::Png, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"png_bad_idat.png", CodecKind::Png, WINCODEC_ERR_BADSTREAMDATA},
    {"jpeg_truncated.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"jpeg_header_only.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"jpeg_huge.jpg", CodecKind::Jpeg, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"jpeg_zero_width.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADHEADER},
    {"jpeg_bad_precision.jpg", CodecKind::Jpeg, WINCODEC_ERR_BADHEADER},
    {"jpeg_cut_in_markers.jpg", CodecKind::Jpeg, WINCODEC_ERR_STREAMREAD},
    {"jpeg_exif_loop.jpg", CodecKind::Jpeg, S_OK},
    {"gif_truncated.gif", CodecKind::Gif, WINCODEC_ERR_STREAMREAD},
    {"gif_bad_signature.gif", CodecKind::Gif, WINCODEC_ERR_BADHEADER},
    {"gif_huge_frame.gif", CodecKind::Gif, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"gif_bad_lzw.gif", CodecKind::Gif, WINCODEC_ERR_BADSTREAMDATA},
    {"gif_no_images.gif", CodecKind::Gif, WINCODEC_ERR_FRAMEMISSING},
    {"bmp_truncated.bmp", CodecKind::Bmp, WINCODEC_ERR_STREAMREAD},
    {"bmp_huge.bmp", CodecKind::Bmp, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"bmp_tiny_file_big_image.bmp", CodecKind::Bmp, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"bmp_bad_header_size.bmp", CodecKind::Bmp, WINCODEC_ERR_UNSUPPORTEDVERSION},
    {"bmp_palette_truncated.bmp", CodecKind::Bmp, WINCODEC_ERR_BADHEADER},
    {"bmp_rle8_overrun.bmp", CodecKind::Bmp, WINCODEC_ERR_STREAMREAD},
    {"bmp_rle8_delta_off_edge.bmp", CodecKind::Bmp, S_OK},
    {"bmp_rle_topdown.bmp", CodecKind::Bmp, WINCODEC_ERR_BADHEADER},
    {"ico_entry_outside.ico", CodecKind::Ico, WINCODEC_ERR_BADHEADER},
    {"ico_truncated_directory.ico", CodecKind::Ico, WINCODEC_ERR_BADHEADER},
    {"ico_huge_bitmap.ico", CodecKind::Ico, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
};

HRESULT firstFailure(const DamagedCase& c) {
    auto decoder = findCodec(c.codec)->open(fixtureSource(std::string("damaged/") + c.file));
    if (!decoder.isOk()) return decoder.code();
    auto frame = decoder.value()->frame(0);
    if (!frame.isOk()) return frame.code();
    const FrameFacts& f = *frame.value();
    const uint64_t stride = rowBytes(f.layout, f.width);
    std::vector<uint8_t> pixels(stride * f.height);
    const HRESULT first = decoder.value()->copyPixels(0, nullptr, uint32_t(stride), pixels).code();
    // A failed decode is remembered, not retried into a different answer.
    EXPECT_EQ(decoder.value()->copyPixels(0, nullptr, uint32_t(stride), pixels).code(), first) << c.file;
    return first;
}

class DamagedFixtures : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFixtures, GiveTheExactError) {
    const DamagedCase& c = GetParam();
    EXPECT_EQ(firstFailure(c), c.code) << std::hex << "0x" << uint32_t(firstFailure(c));
}

INSTANTIATE_TEST_SUITE_P(All, DamagedFixtures, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        if (ch == '.') ch = '_';
    }
    return name;
});

}  // namespace
}  // namespace imaging::codecs::test
