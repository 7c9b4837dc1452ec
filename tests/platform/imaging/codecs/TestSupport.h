/*
 * Shared helpers that take a fixture from disk to a decoder and from a decoder to pixels.
 * readFixture loads the file, fixtureSource wraps it in a memory source and openFixture opens a
 * decoder on that. Expected values come from pattern() and paletteColor(), while decodeFrame and
 * expectDecodesTo run the decoder and record failures through GoogleTest.
 */
#pragma once
// Fixture loading and the pixel pattern the fixture script writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/codecs/Codecs.h"
#include "platform/imaging/codecs/MemoryByteSource.h"

namespace imaging::codecs::test {

inline std::string fixturePath(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

// A missing file records a failure but does not stop the test; the caller gets an empty vector.
// Binary mode keeps line-end translation from altering the bytes.
inline std::vector<std::uint8_t> readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::shared_ptr<ByteSource> fixtureSource(const std::string& name) {
    return std::make_shared<MemoryByteSource>(readFixture(name));
}

// On failure this records the message and returns null, so a caller has to check the pointer
// before using it.
inline std::unique_ptr<Decoder> openFixture(const std::string& name) {
    auto decoder = openDecoder(fixtureSource(name));
    EXPECT_TRUE(decoder.isOk()) << name << ": " << decoder.status().message();
    return decoder.isOk() ? std::move(decoder).value() : nullptr;
}

// Same formula as pattern() in tools/fixtures/imaging_fixtures.py.
inline std::uint32_t pattern(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t depth) {
    // At depth 16 the factor 257 fills both bytes. Pixel (9, 0), channel 0, starts from 350: depth
    // 4 gives 14, depth 8 gives 94, and depth 16 gives 89950 - 65536 = 24414.
    const std::uint32_t v = (x * 37 + y * 59 + c * 101 + 17) * (depth == 16 ? 257 : 1);
    return v % (1u << depth);
}

struct Rgb {
    std::uint8_t r, g, b;
};
inline Rgb paletteColor(std::uint32_t i) {
    return {std::uint8_t((i * 40 + 10) % 256), std::uint8_t((i * 90 + 20) % 256), std::uint8_t((i * 150 + 30) % 256)};
}

// The whole frame in its native layout, rows packed tightly.
inline std::vector<std::uint8_t> decodeFrame(Decoder& decoder, std::uint32_t frame = 0) {
    const FrameFacts* f = decoder.frame(frame).value();
    const std::uint64_t stride = rowBytes(f->layout, f->width);
    std::vector<std::uint8_t> pixels(stride * f->height);
    // The null rectangle asks for the whole frame. A failed copy is recorded, and the buffer is
    // still returned at full size.
    const Status s = decoder.copyPixels(frame, nullptr, static_cast<std::uint32_t>(stride), pixels);
    EXPECT_TRUE(s.isOk()) << s.message();
    return pixels;
}

// The frame in layout both ways a caller gets it: decoded whole into rows with padding, and as a
// rectangle from the frame decoded once and kept. expected holds the whole frame, rows packed.
inline void expectDecodesTo(Decoder& decoder, std::uint32_t frame, PixelLayout layout,
                            const std::vector<std::uint8_t>& expected) {
    const FrameFacts& f = *decoder.frame(frame).value();
    ASSERT_TRUE(decoder.canDecodeTo(frame, layout)) << wicName(layout);
    const std::size_t row = static_cast<std::size_t>(rowBytes(layout, f.width)), stride = row + 12;
    ASSERT_EQ(expected.size(), row * f.height);
    // The fill value makes pixels the decoder did not write stand out instead of passing for
    // black.
    std::vector<std::uint8_t> whole(stride * f.height, 0xCD);
    const Status s = decoder.decodeInto(frame, layout, static_cast<std::uint32_t>(stride), whole);
    ASSERT_TRUE(s.isOk()) << s.message();
    for (std::uint32_t y = 0; y < f.height; ++y) {
        ASSERT_TRUE(
            std::equal(expected.begin() + y * row, expected.begin() + (y + 1) * row, whole.begin() + y * stride))
            << "row " << y;
    }
    // Leaves out one column on the left, two on the right, and two rows at top and bottom, so a
    // wrong offset on either axis shows. A 20 x 12 frame gives 17 x 8; the frame must be wider
    // than 3 and taller than 4.
    const Rect r{1, 2, static_cast<std::int32_t>(f.width) - 3, static_cast<std::int32_t>(f.height) - 4};
    const std::size_t bpp = bitsPerPixel(layout) / 8, partRow = std::size_t(r.width) * bpp;
    std::vector<std::uint8_t> part(partRow * r.height);
    const Status p = decoder.copyPixelsAs(frame, layout, &r, static_cast<std::uint32_t>(partRow), part);
    ASSERT_TRUE(p.isOk()) << p.message();
    for (std::int32_t y = 0; y < r.height; ++y) {
        const auto from = expected.begin() + (y + r.y) * row + r.x * bpp;
        ASSERT_TRUE(std::equal(from, from + partRow, part.begin() + y * partRow)) << "rectangle row " << y;
    }
}

// round(c * a / 255) on the colours of straight BGRA.
inline std::vector<std::uint8_t> premultiplied(std::vector<std::uint8_t> bgra) {
    // Doubling the product and adding 255 before dividing by 510 rounds to nearest in integers:
    // 200 at alpha 128 gives 51455 / 510 = 100. Alpha itself stays as it was.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<std::uint8_t>((bgra[i + c] * bgra[i + 3] * 2 + 255) / 510);
    }
    return bgra;
}

}  // namespace imaging::codecs::test
