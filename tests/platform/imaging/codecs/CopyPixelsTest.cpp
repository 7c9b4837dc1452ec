/*
 * Checks how decoders copy a frame's pixels out: rectangles at odd bit offsets, strides, argument
 * errors, reuse of decoded data, and the choice of codec from a file's first bytes. Several tests
 * recompute each expected sample from its coordinates with pattern() instead of comparing with
 * stored pixels. CountingSource wraps an in-memory source and tallies the bytes it hands out. The
 * reuse test keeps its own shared pointer to that source after giving it to openDecoder, so it can
 * compare the tally before and after repeated copies.
 */
#include "platform/imaging/codecs/CachingDecoder.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

// A stream-like source: no contiguous view, and it counts what the decoders read.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::vector<std::uint8_t> bytes) : m_inner(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t count) override {
        const std::size_t n = m_inner.read(buffer, count);
        // Adds what the inner source returned, not what was asked for, so a short read counts just
        // the bytes delivered. Seeking back does not lower the tally, so reading the same bytes
        // twice raises it twice.
        bytesRead += n;
        return n;
    }
    bool seek(std::uint64_t position) override { return m_inner.seek(position); }
    std::uint64_t position() const override { return m_inner.position(); }
    std::uint64_t size() const override { return m_inner.size(); }
    std::uint64_t bytesRead = 0;

private:
    MemoryByteSource m_inner;
};

TEST(CopyPixels, SubByteRectanglesAtOddOffsetsShiftBits) {
    for (const char* file : {"png_gray1.png", "png_gray2.png", "png_gray4.png", "bmp_1bit.bmp", "bmp_4bit.bmp"}) {
        SCOPED_TRACE(file);
        auto decoder = openFixture(file);
        const PixelLayout layout = decoder->frame(0).value()->layout;
        const std::uint32_t bpp = bitsPerPixel(layout);
        // Three pixels in is 3, 6 or 12 bits at 1, 2 or 4 bits a pixel, never a byte boundary, so
        // the copy has to shift bits to start each output row at bit 0.
        const Rect rect{3, 2, 5, 3};
        // Five pixels need at most 20 bits, or 3 bytes, which leaves byte 3 of each row to prove
        // that the 0xEE fill survives.
        const std::uint32_t stride = 4;
        std::vector<std::uint8_t> out(stride * 3, 0xEE);
        ASSERT_TRUE(decoder->copyPixels(0, &rect, stride, out).isOk());
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                const std::uint32_t bit = x * bpp;
                // Pixels are packed from the high bits down: at 4 bits, pixel 1 starts at bit 4,
                // the shift is 8 - 4 - 4 = 0, and the value is the low nibble of byte 0.
                const std::uint32_t v = (out[y * stride + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                ASSERT_EQ(v, pattern(x + 3, y + 2, 0, bpp)) << x << "," << y;
            }
            EXPECT_EQ(out[y * stride + 3], 0xEE) << "bytes past the row are left alone";
        }
    }
}

TEST(CopyPixels, WideStrideLeavesPaddingUntouched) {
    auto decoder = openFixture("png_rgb8.png");
    const Rect rect{2, 1, 4, 3};
    // 12 bytes of pixels and 5 of padding give a stride of 17, so a copy that wrote whole strides
    // would overwrite the fill.
    const std::uint32_t stride = 4 * 3 + 5;
    std::vector<std::uint8_t> out(stride * 3, 0xEE);
    ASSERT_TRUE(decoder->copyPixels(0, &rect, stride, out).isOk());
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // The delivered order is blue first: output byte 0 matches pattern channel 2, and byte
            // 2 matches channel 0.
            EXPECT_EQ(out[y * stride + x * 3], pattern(x + 2, y + 1, 2, 8));
            EXPECT_EQ(out[y * stride + x * 3 + 2], pattern(x + 2, y + 1, 0, 8));
        }
        for (std::uint32_t i = 12; i < stride; ++i) EXPECT_EQ(out[y * stride + i], 0xEE);
    }
}

TEST(CopyPixels, ArgumentErrors) {
    auto decoder = openFixture("png_rgb8.png");  // 10x6, 30 bytes a row
    struct Case {
        const char* name;
        std::uint32_t frame;
        std::optional<Rect> rect;
        std::uint32_t stride;
        std::size_t buffer;
        HRESULT code;
    };
    // Each failing case breaks one rule. A stride of 29 comes with an ample 1000 bytes, so the
    // stride alone is at fault; 179 bytes is one less than 30 * 6. With a stride of 40 the last
    // row needs just its 30 bytes, hence 40 * 5 + 30 = 230. For the huge rectangle, 1 + INT32_MAX
    // does not fit in 32 signed bits, so a wrapped sum could look like a valid edge.
    const Case cases[] = {
        {"whole frame", 0, std::nullopt, 30, 180, S_OK},
        {"last row may be short of stride", 0, std::nullopt, 40, 40 * 5 + 30, S_OK},
        {"empty rectangle", 0, Rect{3, 3, 0, 0}, 0, 0, S_OK},
        {"stride below a row", 0, std::nullopt, 29, 1000, E_INVALIDARG},
        {"buffer one byte short", 0, std::nullopt, 30, 179, WINCODEC_ERR_INSUFFICIENTBUFFER},
        {"rectangle past the right edge", 0, Rect{8, 0, 3, 1}, 30, 180, E_INVALIDARG},
        {"rectangle past the bottom", 0, Rect{0, 5, 1, 2}, 30, 180, E_INVALIDARG},
        {"negative origin", 0, Rect{-1, 0, 1, 1}, 30, 180, E_INVALIDARG},
        {"huge rectangle does not overflow", 0, Rect{1, 1, INT32_MAX, INT32_MAX}, 30, 180, E_INVALIDARG},
        {"no such frame", 1, std::nullopt, 30, 180, WINCODEC_ERR_FRAMEMISSING},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(c.buffer);
        // A missing rectangle becomes a null pointer, which asks for the whole frame; the vector's
        // size is the buffer size under test.
        EXPECT_EQ(decoder->copyPixels(c.frame, c.rect ? &*c.rect : nullptr, c.stride, out).code(), c.code) << c.name;
    }
    EXPECT_EQ(decoder->frame(1).code(), WINCODEC_ERR_FRAMEMISSING);
}

TEST(CopyPixels, RepeatedRectanglesDoNotDecodeAgain) {
    for (const char* file :
         {"png_rgba8_interlaced.png", "jpeg_rgb.jpg", "gif_anim.gif", "bmp_24bit.bmp", "ico_multi.ico"}) {
        SCOPED_TRACE(file);
        auto source = std::make_shared<CountingSource>(readFixture(file));
        auto decoder = openDecoder(source);
        ASSERT_TRUE(decoder.isOk());
        Decoder& d = *decoder.value();
        const FrameFacts& f = *d.frame(0).value();
        const std::uint32_t stride = std::uint32_t(rowBytes(f.layout, f.width));
        std::vector<std::uint8_t> whole(std::size_t(stride) * f.height), again(whole.size());
        ASSERT_TRUE(d.copyPixels(0, nullptr, stride, whole).isOk());
        // The snapshot includes the reads made by opening and by the first full decode, so
        // anything above it comes from the later copies.
        const std::uint64_t afterFirst = source->bytesRead;
        const Rect top{0, 0, std::int32_t(f.width), 1}, bottom{0, std::int32_t(f.height - 1), std::int32_t(f.width), 1};
        // Bottom before top, so a decoder that could only move forward through the file would have
        // to go back and read again.
        ASSERT_TRUE(d.copyPixels(0, &bottom, stride, again).isOk());
        ASSERT_TRUE(d.copyPixels(0, &top, stride, again).isOk());
        ASSERT_TRUE(d.copyPixels(0, nullptr, stride, again).isOk());
        EXPECT_EQ(source->bytesRead, afterFirst);
        // The last full copy overwrites the single rows written at the start of the buffer, so the
        // two buffers must match exactly.
        EXPECT_EQ(again, whole);
    }
}

TEST(CopyPixels, StreamedAndInMemorySourcesDecodeAlike) {
    for (const char* file : {"jpeg_rgb_progressive.jpg", "jpeg_cmyk.jpg", "png_rgb16.png", "gif_anim.gif"}) {
        SCOPED_TRACE(file);
        auto streamed = openDecoder(std::make_shared<CountingSource>(readFixture(file)));
        ASSERT_TRUE(streamed.isOk()) << streamed.status().message();
        // This proves that both kinds of source agree, not that the pixels are right; nothing here
        // compares them with expected values.
        EXPECT_EQ(decodeFrame(*streamed.value()), decodeFrame(*openFixture(file)));
    }
}

TEST(Codecs, SniffingPicksTheCodecFromTheFirstBytes) {
    const std::pair<const char*, CodecKind> cases[] = {
        {"png_rgb8.png", CodecKind::Png},  {"jpeg_gray.jpg", CodecKind::Jpeg}, {"gif_anim.gif", CodecKind::Gif},
        {"bmp_24bit.bmp", CodecKind::Bmp}, {"ico_multi.ico", CodecKind::Ico},
    };
    for (const auto& [file, kind] : cases) {
        const std::vector<std::uint8_t> bytes = readFixture(file);
        // The span is clamped because a file may be shorter than kSniffBytes.
        const CodecEntry* codec = sniffCodec({bytes.data(), std::min<std::size_t>(bytes.size(), kSniffBytes)});
        ASSERT_NE(codec, nullptr) << file;
        EXPECT_EQ(codec->kind, kind) << file;
        EXPECT_EQ(openFixture(file)->container().codec, kind) << file;
    }
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(sniffCodec(junk), nullptr);
    EXPECT_EQ(openDecoder(std::make_shared<MemoryByteSource>(junk)).code(), WINCODEC_ERR_COMPONENTNOTFOUND);
    // An empty source must give the same answer as unknown content, not a read error.
    EXPECT_EQ(openDecoder(std::make_shared<MemoryByteSource>(std::vector<std::uint8_t>{})).code(),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

}  // namespace
}  // namespace imaging::codecs::test
