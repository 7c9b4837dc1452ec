#include <malloc.h>

#include <cstring>
#include <functional>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/JxrFacts.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC ships no header for the sanitizers' allocator statistics.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace imaging::codecs::test {
namespace {

// Sample c of pixel i compared with the source at (x, y).
using Check = std::function<void(const std::vector<std::uint8_t>& px, std::size_t i, std::uint32_t x, std::uint32_t y)>;

struct JxrCase {
    const char* file;
    PixelLayout layout;
    const char* wicName;
    Check check;
};

const JxrCase kCases[] = {
    {"jxr_rgb8.jxr", PixelLayout::RGB24, "24bppRGB",
     [](const auto& px, std::size_t i, std::uint32_t x, std::uint32_t y) {
         for (std::uint32_t c = 0; c < 3; ++c) ASSERT_EQ(px[i * 3 + c], pattern(x, y, c, 8));
     }},
    // Lossless in the codec's own terms leaves 16-bit samples within a step or two.
    {"jxr_rgb16.jxr", PixelLayout::RGB48, "48bppRGB",
     [](const auto& px, std::size_t i, std::uint32_t x, std::uint32_t y) {
         for (std::uint32_t c = 0; c < 3; ++c) ASSERT_NEAR(u16At(px, i * 3 + c), pattern(x, y, c, 16), 2);
     }},
    {"jxr_rgba_half.jxr", PixelLayout::RGBA64Half, "64bppRGBAHalf",
     [](const auto& px, std::size_t i, std::uint32_t x, std::uint32_t y) {
         for (std::uint32_t c = 0; c < 4; ++c) ASSERT_FLOAT_EQ(halfAt(px, i * 4 + c), floatPattern(x, y, c)) << c;
     }},
    {"jxr_rgba_float.jxr", PixelLayout::RGBA128Float, "128bppRGBAFloat",
     [](const auto& px, std::size_t i, std::uint32_t x, std::uint32_t y) {
         for (std::uint32_t c = 0; c < 4; ++c) ASSERT_NEAR(floatAt(px, i * 4 + c), floatPattern(x, y, c), 1e-3) << c;
     }},
};

class JxrImages : public ::testing::TestWithParam<JxrCase> {};

TEST_P(JxrImages, DecodeInTheirStoredFormat) {
    const JxrCase& c = GetParam();
    auto decoder = openFixture(set2(c.file));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Wmp);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, c.layout);
    EXPECT_EQ(wicName(f.layout), c.wicName);
    EXPECT_EQ(std::get<JxrFacts>(f.details).orientation, 1);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) c.check(px, std::size_t(y) * f.width + x, x, y);
    }
}

INSTANTIATE_TEST_SUITE_P(All, JxrImages, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(JxrDecoder, AlphaFormatsReportTheirAlpha) {
    auto decoder = openFixture(set2("jxr_rgba_half.jxr"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(bitsPerPixel(decoder->frame(0).value()->layout), 64u);
    auto opaque = openFixture(set2("jxr_rgb8.jxr"));
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(std::get<JxrFacts>(opaque->frame(0).value()->details).hasAlpha);
}

// Heap bytes in use, from the sanitizer's allocator when there is one.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A codestream that runs out part way fails in jxrlib's decoder, whose context (about 150 KB)
// jxrlib leaves allocated; decoding it again and again keeps the heap where it was.
TEST(JxrDecoder, FailedDecodesLeaveNoDecoderContext) {
    const std::vector<std::uint8_t> file = readFixture(set2("damaged/jxr_rgb8_codestream_cut.jxr"));
    const auto failOnce = [&] {
        auto decoder = openDecoder(std::make_shared<MemoryByteSource>(file));
        ASSERT_TRUE(decoder.isOk()) << decoder.status().message();
        const FrameFacts& f = *decoder.value()->frame(0).value();
        std::vector<std::uint8_t> pixels(rowBytes(f.layout, f.width) * f.height);
        const Status s = decoder.value()->copyPixels(0, nullptr, std::uint32_t(rowBytes(f.layout, f.width)), pixels);
        EXPECT_EQ(s.code(), WINCODEC_ERR_BADSTREAMDATA);
    };
    failOnce();  // one-time allocations of the libraries
    const std::size_t before = heapInUse();
    for (int i = 0; i < 8; ++i) failOnce();
    EXPECT_LT(heapInUse(), before + 64 * 1024);
}

// The container's transformation entry (rotate clockwise, then each flip) leaves the pixels as
// stored and is reported as the EXIF orientation.
TEST(JxrDecoder, RotatedContainerDecodesAsStored) {
    const std::pair<std::uint32_t, std::uint16_t> kTransforms[] = {{4, 6}, {5, 7}, {6, 5}, {7, 8}};
    const std::vector<std::uint8_t> original = readFixture(set2("jxr_rgb8.jxr"));
    for (auto [transform, exif] : kTransforms) {
        std::vector<std::uint8_t> file = original;
        std::uint8_t* value = file.data() + le32(file.data() + 4) + 2 + 12 + 8;  // second entry, 0xBC02
        ASSERT_EQ(value[-8] | value[-7] << 8, 0xBC02);
        value[0] = std::uint8_t(transform);
        auto decoder = openDecoder(std::make_shared<MemoryByteSource>(file));
        ASSERT_TRUE(decoder.isOk()) << transform << ": " << decoder.status().message();
        const FrameFacts& f = *decoder.value()->frame(0).value();
        EXPECT_EQ(f.width, 16u);
        EXPECT_EQ(f.height, 8u);
        EXPECT_EQ(std::get<JxrFacts>(f.details).orientation, exif) << transform;
        const std::vector<std::uint8_t> px = decodeFrame(*decoder.value());
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x)
                for (std::uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(px[(y * f.width + x) * 3 + c], pattern(x, y, c, 8)) << transform;
    }
}

// One directory entry of jxr_rgb8.jxr (its horizontal resolution) replaced; values longer than
// four bytes go after the image data.
struct EntryCase {
    const char* name;
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;  // empty: `offset` is the entry's value
    std::uint32_t offset;
    HRESULT code;
};

[[nodiscard]] HRESULT openWithEntry(const EntryCase& c) {
    std::vector<std::uint8_t> file = readFixture(set2("jxr_rgb8.jxr"));
    std::uint8_t* entry = file.data() + le32(file.data() + 4) + 2 + 4 * 12;
    std::uint32_t value = c.offset;
    if (c.value.size() > 4) {
        value = std::uint32_t(file.size());
        file.insert(file.end(), c.value.begin(), c.value.end());
    } else if (!c.value.empty()) {
        value = 0;
        std::memcpy(&value, c.value.data(), c.value.size());
    }
    const std::uint8_t bytes[12] = {
        std::uint8_t(c.tag),   std::uint8_t(c.tag >> 8),   std::uint8_t(c.type),        std::uint8_t(c.type >> 8),
        std::uint8_t(c.count), std::uint8_t(c.count >> 8), std::uint8_t(c.count >> 16), std::uint8_t(c.count >> 24),
        std::uint8_t(value),   std::uint8_t(value >> 8),   std::uint8_t(value >> 16),   std::uint8_t(value >> 24)};
    std::memcpy(entry, bytes, 12);
    return openDecoder(std::make_shared<MemoryByteSource>(file)).code();
}

// Entries jxrlib asserts on instead of checking (Debian keeps its assertions) are refused before it
// reads them, and so is any value outside the file (jxrlib allocates by the count first); the
// well-formed ones and those it passes over still open.
const EntryCase kEntryCases[] = {
    {"OrientationSeven", 0xBC02, 4, 1, {}, 7, S_OK},
    {"OrientationEight", 0xBC02, 4, 1, {}, 8, WINCODEC_ERR_BADHEADER},
    {"OrientationHuge", 0xBC02, 4, 1, {}, 0xD3000000, WINCODEC_ERR_BADHEADER},
    {"TextInline", 0x010E, 2, 4, {'a', 'b', 'c', 0}, 0, S_OK},
    {"TextAfterImage", 0x010F, 2, 6, {'m', 'a', 'k', 'e', 'r', 0}, 0, S_OK},
    {"TextOutsideFile", 0x0131, 2, 100, {}, 0xFFFFFF00, WINCODEC_ERR_STREAMREAD},
    {"TextWithoutNull", 0x010E, 2, 3, {'a', 'b', 'c'}, 0, WINCODEC_ERR_BADHEADER},
    {"TextEmpty", 0x013B, 2, 0, {}, 0, WINCODEC_ERR_BADHEADER},
    {"TextAsShort", 0x8298, 3, 1, {}, 5, WINCODEC_ERR_BADHEADER},
    {"RatingShort", 0x4746, 3, 1, {}, 4, S_OK},
    {"RatingTwoShorts", 0x4749, 3, 2, {}, 4, WINCODEC_ERR_BADHEADER},
    {"RatingAsLong", 0x4746, 4, 1, {}, 4, WINCODEC_ERR_BADHEADER},
    {"PageNumber", 0x0129, 3, 2, {}, 0x00020001, S_OK},
    {"PageNumberOneShort", 0x0129, 3, 1, {}, 1, WINCODEC_ERR_BADHEADER},
    {"CaptionUtf16", 0x9C9B, 7, 4, {'a', 0, 0, 0}, 0, S_OK},
    {"CaptionOneByte", 0x9C9B, 7, 1, {0}, 0, WINCODEC_ERR_BADHEADER},
    {"CaptionWithoutNull", 0x9C9B, 1, 4, {'a', 0, 'b', 0}, 0, WINCODEC_ERR_BADHEADER},
    {"CaptionOutsideFile", 0x9C9B, 1, 100, {}, 0xFFFFFF00, WINCODEC_ERR_STREAMREAD},
    {"ProfileCountPastFile", 0x8773, 7, 0xB0000000, {}, 0, WINCODEC_ERR_STREAMREAD},
    {"UnknownTypeCountPastFile", 0xC000, 0x99, 0x10000000, {}, 0, WINCODEC_ERR_STREAMREAD},
    {"UnknownTagLongsAfterImage", 0xC000, 4, 2, {1, 0, 0, 0, 2, 0, 0, 0}, 0, S_OK},
    {"CaptionAsText", 0x9C9B, 2, 4, {'a', 0, 0, 0}, 0, WINCODEC_ERR_BADHEADER},
};

class JxrDirectoryEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(JxrDirectoryEntries, AreRefusedWhereJxrlibWouldAssert) { EXPECT_EQ(openWithEntry(GetParam()), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(All, JxrDirectoryEntries, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imaging::codecs::test
