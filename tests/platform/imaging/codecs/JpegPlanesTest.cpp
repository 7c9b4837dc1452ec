#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

// libjpeg-turbo's own decode of the whole frame, its defaults but the output order.
struct Reference {
    std::uint32_t width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

struct FailingErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

bool decodeWithLibjpeg(const std::vector<std::uint8_t>& file, J_COLOR_SPACE space, Reference& out) {
    jpeg_decompress_struct c{};
    FailingErrors errors{};
    c.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = [](j_common_ptr cinfo) {
        std::longjmp(reinterpret_cast<FailingErrors*>(cinfo->err)->jump, 1);
    };
    jpeg_create_decompress(&c);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = space;
    jpeg_start_decompress(&c);
    out.width = c.output_width;
    out.height = c.output_height;
    out.channels = std::uint32_t(c.output_components);
    out.pixels.resize(std::size_t(out.width) * out.height * out.channels);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.pixels.data() + std::size_t(c.output_scanline) * out.width * out.channels;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

struct Target {
    PixelLayout layout;
    J_COLOR_SPACE space;
};

const Target kTargets[] = {
    {PixelLayout::PBGRA32, JCS_EXT_BGRA}, {PixelLayout::BGR24, JCS_EXT_BGR},   {PixelLayout::RGB24, JCS_EXT_RGB},
    {PixelLayout::BGR32, JCS_EXT_BGRX},   {PixelLayout::BGRA32, JCS_EXT_BGRA}, {PixelLayout::RGBA32, JCS_EXT_RGBA},
};

// Corners, a row and a column at the edges and inside, and rectangles across MCU and chroma
// sample boundaries at odd offsets; those that do not fit the frame are left out.
std::vector<Rect> rectanglesOf(std::int32_t w, std::int32_t h) {
    std::vector<Rect> all = {
        {0, 0, w, h},     {0, 0, 1, 1},     {w - 1, 0, 1, 1}, {0, h - 1, 1, 1},         {w - 1, h - 1, 1, 1},
        {0, h / 2, w, 1}, {0, h - 1, w, 1}, {w / 2, 0, 1, h}, {w - 1, 0, 1, h},         {1, 1, w - 2, h - 2},
        {15, 7, 3, 3},    {7, 15, 3, 3},    {3, 1, 17, 9},    {16, 16, w - 16, h - 16}, {w - 2, h - 3, 2, 3},
        {1, 0, w - 1, h},
    };
    std::vector<Rect> fitting;
    for (const Rect& r : all) {
        if (r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= w && r.y + r.height <= h)
            fitting.push_back(r);
    }
    return fitting;
}

struct PlanesCase {
    const char* file;
    bool planes;
    std::uint64_t keptBytes;  // Y, Cb and Cr padded to whole MCUs, or three bytes a pixel
};

const PlanesCase kCases[] = {
    {"planes/planes_420_33x17.jpg", true, 48 * 32 + 2 * 24 * 16},
    {"planes/planes_420_17x1.jpg", true, 32 * 16 + 2 * 16 * 8},
    {"planes/planes_420_5x7.jpg", true, 16 * 16 + 2 * 8 * 8},  // the narrowest chroma that is filtered
    {"planes/planes_420_progressive_45x31.jpg", true, 48 * 32 + 2 * 24 * 16},
    {"planes/planes_420_restart_70x45.jpg", true, 80 * 48 + 2 * 40 * 24},
    {"planes/planes_420_damaged_scan.jpg", true, 96 * 64 + 2 * 48 * 32},
    {"planes/planes_422_37x19.jpg", true, 48 * 24 + 2 * 24 * 24},
    // Kept as decoded: chroma two samples wide or less (replicated, not filtered), and no
    // subsampling.
    {"planes/planes_420_4x6.jpg", false, 4 * 6 * 3},
    {"planes/planes_420_2x3.jpg", false, 2 * 3 * 3},
    {"planes/planes_420_1x1.jpg", false, 1 * 1 * 3},
    {"planes/planes_444_21x13.jpg", false, 21 * 13 * 3},
};

void PrintTo(const PlanesCase& c, std::ostream* out) { *out << c.file; }

class JpegPlanesFixtures : public ::testing::TestWithParam<PlanesCase> {};

// Every rectangle in every RGB order is the bytes of libjpeg-turbo's own decode of the frame.
TEST_P(JpegPlanesFixtures, RectanglesEqualTheLibrarysOwnDecode) {
    const PlanesCase& c = GetParam();
    const std::vector<std::uint8_t> file = readFixture(c.file);
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    for (const Target& target : kTargets) {
        SCOPED_TRACE(wicName(target.layout));
        Reference ref;
        ASSERT_TRUE(decodeWithLibjpeg(file, target.space, ref));
        ASSERT_EQ(ref.width, f.width);
        ASSERT_EQ(ref.height, f.height);
        for (const Rect& r : rectanglesOf(std::int32_t(f.width), std::int32_t(f.height))) {
            const std::size_t row = std::size_t(r.width) * ref.channels, stride = row + 5;
            std::vector<std::uint8_t> out(stride * std::size_t(r.height), 0xCD);
            const Status s = decoder->copyPixelsAs(0, target.layout, &r, std::uint32_t(stride), out);
            ASSERT_TRUE(s.isOk()) << s.message();
            for (std::int32_t y = 0; y < r.height; ++y) {
                const std::uint8_t* want =
                    ref.pixels.data() + (std::size_t(r.y + y) * ref.width + std::size_t(r.x)) * ref.channels;
                ASSERT_TRUE(std::equal(want, want + row, out.begin() + std::ptrdiff_t(y * stride)))
                    << "rectangle " << r.x << "," << r.y << " " << r.width << "x" << r.height << " row " << y;
            }
        }
    }
}

// The kept frame is the planes, one for every RGB order, or the frame at three bytes a pixel
// for 32-bit tiles: a silent fallback shows in the kept bytes.
TEST_P(JpegPlanesFixtures, KeepsTheExpectedFrame) {
    const PlanesCase& c = GetParam();
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    auto* caching = dynamic_cast<CachingDecoder*>(decoder.get());
    ASSERT_TRUE(caching);
    const Rect pixel{0, 0, 1, 1};
    std::vector<std::uint8_t> out(4);
    ASSERT_TRUE(decoder->copyPixelsAs(0, PixelLayout::PBGRA32, &pixel, 4, out).isOk());
    EXPECT_EQ(caching->keptBytes(), c.keptBytes);
    if (!c.planes) return;
    for (PixelLayout layout : {PixelLayout::BGR24, PixelLayout::RGB24, PixelLayout::BGR32, PixelLayout::RGBA32})
        ASSERT_TRUE(decoder->copyPixelsAs(0, layout, &pixel, 4, out).isOk());
    EXPECT_EQ(caching->keptBytes(), c.keptBytes);
}

INSTANTIATE_TEST_SUITE_P(All, JpegPlanesFixtures, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(name.rfind('/') + 1, name.size() - name.rfind('/') - 5);
});

}  // namespace
}  // namespace imaging::codecs::test
