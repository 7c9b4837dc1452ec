/*
 * Decodes HEIF and AVIF fixtures and compares the pixels with the formulas their samples were
 * generated from, for eight-bit, ten-bit and HDR10 frames. Thumbnails are then reached both
 * through the container and through a frame. The last tests rewrite a few bytes of a fixture in
 * memory, keeping its length so that other offsets stay true, and expect a particular error code
 * where a grid, tile or overlay is too large or refers to itself.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/imaging/codecs/HeifFacts.h"
#include "platform/imaging/codecs/HeifItemSizes.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// ten_bit() of make_heif10.c.
std::uint32_t tenBit(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    // The factors make neighbouring pixels and the three channels differ, so a swapped channel or
    // a shifted row shows. The remainder keeps the value in 0 to 1023: x 1, y 2, c 1 gives 61 +
    // 194 + 211 + 5 = 471.
    return (x * 61 + y * 97 + c * 211 + 5) % 1024;
}

struct EightBitCase {
    const char* file;
    bool avif;
};

class HeifEightBit : public ::testing::TestWithParam<EightBitCase> {};

// "Lossless" RGB through the encoders' colour conversion lands within a step of the source.
TEST_P(HeifEightBit, DecodesToRgbNearTheSource) {
    auto decoder = openFixture(set2(GetParam().file));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Heif);
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& h = std::get<HeifFacts>(f.details);
    EXPECT_EQ(h.avif, GetParam().avif);
    EXPECT_EQ(h.lumaBits, 8);
    EXPECT_EQ(h.orientation, 1);
    ASSERT_EQ(f.layout, PixelLayout::RGB24);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c)
                ASSERT_NEAR(px[(y * f.width + x) * 3 + c], pattern(x, y, c, 8), 2) << x << "," << y;
        }
    }
}

// Eight-bit frames decode straight into 32-bit BGRA, whole and by tiles of the frame kept in three
// bytes a pixel: the native colours, opaque.
TEST_P(HeifEightBit, DecodesStraightIntoBgra) {
    auto decoder = openFixture(set2(GetParam().file));
    ASSERT_TRUE(decoder);
    const std::vector<std::uint8_t> rgb = decodeFrame(*decoder);
    // The expected bytes come from the decoder's own RGB output, not from the source pattern, so
    // the loss in encoding does not enter the comparison. Three bytes a pixel become four, with
    // red and blue trading places.
    std::vector<std::uint8_t> bgra(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        bgra[i * 4] = rgb[i * 3 + 2];
        bgra[i * 4 + 1] = rgb[i * 3 + 1];
        bgra[i * 4 + 2] = rgb[i * 3];
        bgra[i * 4 + 3] = 255;
    }
    // At alpha 255 premultiplying changes no colour, so one set of bytes serves both targets.
    for (PixelLayout target : {PixelLayout::PBGRA32, PixelLayout::BGRA32}) expectDecodesTo(*decoder, 0, target, bgra);
}

INSTANTIATE_TEST_SUITE_P(All, HeifEightBit,
                         ::testing::Values(EightBitCase{"heif_rgb8_thumb.heic", false},
                                           EightBitCase{"avif_rgb8.avif", true}),
                         [](const auto& info) { return std::string(info.param.avif ? "Avif" : "Hevc"); });

TEST(HeifDecoder, TenBitSdrWidensTo16Bits) {
    auto decoder = openFixture(set2("heif_rgb10.heic"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& h = std::get<HeifFacts>(f.details);
    ASSERT_TRUE(h.nclx);
    EXPECT_EQ(h.nclx->colourPrimaries, 1);
    EXPECT_FALSE(h.nclx->isHdr10());
    ASSERT_EQ(f.layout, PixelLayout::RGB48);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint32_t v = tenBit(x, y, c);
                // The top six bits are repeated below the shifted value so that the full range is
                // reached: 1023 becomes 65472 | 63 = 65535, where a plain shift would stop at
                // 65472. Likewise 471 becomes 30144 | 29 = 30173.
                ASSERT_EQ(u16At(px, (y * f.width + x) * 3 + c), (v << 6) | (v >> 4)) << x << "," << y;
            }
        }
    }
}

TEST(HeifDecoder, Hdr10DecodesToPackedTenBitWords) {
    auto decoder = openFixture(set2("heif_hdr10.heic"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& h = std::get<HeifFacts>(f.details);
    ASSERT_TRUE(h.nclx);
    EXPECT_TRUE(h.nclx->isHdr10());
    EXPECT_EQ(h.lumaBits, 10);
    ASSERT_EQ(f.layout, PixelLayout::R10G10B10A2HDR10);
    EXPECT_EQ(wicName(f.layout), "32bppR10G10B10A2HDR10");
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            // Red sits in the low ten bits, green and blue in the next two tens, and the two bits
            // on top are alpha, whose maximum of 3 is opaque. The samples must match exactly, with
            // no widening.
            const std::uint32_t word = u32At(px, y * f.width + x);
            ASSERT_EQ(word & 0x3FF, tenBit(x, y, 0)) << x << "," << y;
            ASSERT_EQ((word >> 10) & 0x3FF, tenBit(x, y, 1));
            ASSERT_EQ((word >> 20) & 0x3FF, tenBit(x, y, 2));
            ASSERT_EQ(word >> 30, 3u);
        }
    }
}

TEST(HeifDecoder, ThumbnailIsTheFramesAndTheContainers) {
    auto decoder = openFixture(set2("heif_rgb8_thumb.heic"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(std::get<HeifFacts>(decoder->frame(0).value()->details).thumbnailCount, 1u);
    EmbeddedImages& e = embedded(*decoder);
    // Both routes, container and frame, have to yield a decoder of their own with the same 8x4 RGB
    // image, 96 bytes once decoded.
    Result<std::unique_ptr<Decoder>> thumbs[] = {e.thumbnail(), e.frameThumbnail(0)};
    for (auto& thumb : thumbs) {
        ASSERT_TRUE(thumb.isOk()) << thumb.status().message();
        const FrameFacts& t = *thumb.value()->frame(0).value();
        EXPECT_EQ(t.width, 8u);
        EXPECT_EQ(t.height, 4u);
        EXPECT_EQ(t.layout, PixelLayout::RGB24);
        EXPECT_EQ(decodeFrame(*thumb.value()).size(), 8u * 4 * 3);
    }
    EXPECT_EQ(e.preview().code(), WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_EQ(e.frameThumbnail(1).code(), WINCODEC_ERR_FRAMEMISSING);
    auto plain = openFixture(set2("avif_rgb8.avif"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(embedded(*plain).thumbnail().code(), WINCODEC_ERR_CODECNOTHUMBNAIL);
}

// A grid of one 64x64 tile whose ispe says 2320x8; its 8-byte descriptor (in idat) and its tile's
// ispe are rewritten. libheif sizes the canvas by the descriptor, the tiles by their own ispe.
struct GridCase {
    const char* name;
    std::vector<std::uint8_t> descriptor;  // version, flags, rows - 1, columns - 1, width, height
    std::uint32_t tileSide;
    HRESULT code;  // of the open
};

// Width and height are big-endian: 0x0910 by 0x0008 is 2320x8, while 0x702F by 0x9888 is
// 28719x39048, over 1.1 billion pixels. Flag 1 in the third case makes both fields four bytes
// long, so the eight-byte descriptor ends before the height.
const GridCase kGridCases[] = {
    {"DescriptorAsIspe", {0, 0, 0, 0, 0x09, 0x10, 0x00, 0x08}, 64, S_OK},
    {"DescriptorFarLargerThanIspe", {0, 0, 0, 0, 0x70, 0x2F, 0x98, 0x88}, 64, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"LongFieldsPastTheDescriptor", {0, 1, 0, 0, 0x09, 0x10, 0x00, 0x08}, 64, WINCODEC_ERR_BADHEADER},
    {"TileLargerThanThePixelLimit", {0, 0, 0, 0, 0x09, 0x10, 0x00, 0x08}, 20000, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
};

class HeifGrids : public ::testing::TestWithParam<GridCase> {};

TEST_P(HeifGrids, CanvasAndTilesAreCheckedBeforeDecoding) {
    const GridCase& c = GetParam();
    std::vector<std::uint8_t> file = readFixture("fuzz/heif_grid_larger_than_ispe.heic");
    // Gives the offset just past the box's four-letter type at its first occurrence, which is
    // where the contents start. The fixture has to contain the box.
    auto at = [&](std::string_view box) {
        return std::size_t(std::search(file.begin(), file.end(), box.begin(), box.end()) - file.begin()) + 4;
    };
    std::copy(c.descriptor.begin(), c.descriptor.end(), file.begin() + std::ptrdiff_t(at("idat")));
    // Big-endian, as the box stores it: 20000 is 0x4E20 and becomes 0, 0, 0x4E, 0x20.
    const std::uint8_t side[4] = {std::uint8_t(c.tileSide >> 24), std::uint8_t(c.tileSide >> 16),
                                  std::uint8_t(c.tileSide >> 8), std::uint8_t(c.tileSide)};
    const std::size_t ispe = at("ispe") + 4;  // the tile's, after its version and flags
    std::memcpy(file.data() + ispe, side, 4);
    std::memcpy(file.data() + ispe + 4, side, 4);
    auto decoder = findCodec(CodecKind::Heif)->open(std::make_shared<MemoryByteSource>(file));
    EXPECT_EQ(decoder.code(), c.code) << decoder.status().message();
    if (decoder.isOk()) {
        EXPECT_EQ(decoder.value()->frame(0).value()->width, 2320u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, HeifGrids, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The thumbnail (item 4) is a grid of 8x4 whose one tile (item 3) is an overlay of 28009x24934:
// libheif allocated 2.36 GB for it. The other cases rewrite one reference of the file.
TEST(HeifDecoder, ItemsAreCheckedAsDeepAsTheyDerive) {
    const std::vector<std::uint8_t> file = readFixture("fuzz/heif_thumbnail_overlay_tile_huge.heic");
    struct Case {
        const char* what;
        // The ids are two-byte numbers with zero bytes in them, so the literals need the sv
        // suffix; a plain C string would end at the first zero. After the type come the referring
        // item, the count and the item referred to.
        std::string_view from, to;  // a reference box's type and first ids, rewritten
        std::uint32_t item;
        HRESULT code;
    };
    using namespace std::string_view_literals;
    // The first case has nothing to replace and runs on the file as it is. In the second, item 4
    // lists itself instead of item 3. In the last, the size, written in octal, goes from 14 to
    // 301.
    const Case cases[] = {
        {"a grid whose tile is a huge overlay", {}, {}, 4, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
        {"a grid that is its own tile", "dimg\0\4\0\1\0\3"sv, "dimg\0\4\0\1\0\4"sv, 4, WINCODEC_ERR_BADHEADER},
        {"a huge overlay as the alpha of the primary", "thmb\0\4\0\1\0\2"sv, "auxl\0\3\0\1\0\2"sv, 2,
         WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
        // libheif does not skip references by their sizes (found by fuzzing).
        {"a first reference whose size runs past its box", "\0\0\0\016dimg"sv, "\0\0\1\055dimg"sv, 4,
         WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = file;
        const auto at = std::search(bytes.begin(), bytes.end(), c.from.begin(), c.from.end());
        ASSERT_NE(at, bytes.end()) << c.what;
        // Both strings of a case have the same length, so the bytes are replaced in place and
        // nothing after them moves.
        std::copy(c.to.begin(), c.to.end(), at);
        // A mismatch ends the test here, before the file reaches libheif below.
        ASSERT_EQ(HeifItemSizes::read(bytes).check(c.item).code(), c.code) << c.what;
    }
    // Only now through libheif, which without the checks above would allocate the gigabytes.
    auto decoder = openFixture("fuzz/heif_thumbnail_overlay_tile_huge.heic");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(embedded(*decoder).thumbnail().code(), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

}  // namespace
}  // namespace imaging::codecs::test
