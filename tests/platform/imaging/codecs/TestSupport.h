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

inline std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::shared_ptr<ByteSource> fixtureSource(const std::string& name) {
    return std::make_shared<MemoryByteSource>(readFixture(name));
}

inline std::unique_ptr<Decoder> openFixture(const std::string& name) {
    auto decoder = openDecoder(fixtureSource(name));
    EXPECT_TRUE(decoder.isOk()) << name << ": " << decoder.status().message();
    return decoder.isOk() ? std::move(decoder).value() : nullptr;
}

// Same formula as pattern() in tools/fixtures/imaging_fixtures.py.
inline uint32_t pattern(uint32_t x, uint32_t y, uint32_t c, uint32_t depth) {
    const uint32_t v = (x * 37 + y * 59 + c * 101 + 17) * (depth == 16 ? 257 : 1);
    return v % (1u << depth);
}

struct Rgb {
    uint8_t r, g, b;
};
inline Rgb paletteColor(uint32_t i) {
    return {uint8_t((i * 40 + 10) % 256), uint8_t((i * 90 + 20) % 256), uint8_t((i * 150 + 30) % 256)};
}

// The whole frame in its native layout, rows packed tightly.
inline std::vector<uint8_t> decodeFrame(Decoder& decoder, uint32_t frame = 0) {
    const FrameFacts* f = decoder.frame(frame).value();
    const uint64_t stride = rowBytes(f->layout, f->width);
    std::vector<uint8_t> pixels(stride * f->height);
    const Status s = decoder.copyPixels(frame, nullptr, static_cast<uint32_t>(stride), pixels);
    EXPECT_TRUE(s.isOk()) << s.message();
    return pixels;
}

// The frame in layout both ways a caller gets it: decoded whole into rows with padding, and as a
// rectangle from the frame decoded once and kept. expected holds the whole frame, rows packed.
inline void expectDecodesTo(Decoder& decoder, uint32_t frame, PixelLayout layout, const std::vector<uint8_t>& expected) {
    const FrameFacts& f = *decoder.frame(frame).value();
    ASSERT_TRUE(decoder.canDecodeTo(frame, layout)) << wicName(layout);
    const size_t row = static_cast<size_t>(rowBytes(layout, f.width)), stride = row + 12;
    ASSERT_EQ(expected.size(), row * f.height);
    std::vector<uint8_t> whole(stride * f.height, 0xCD);
    const Status s = decoder.decodeInto(frame, layout, static_cast<uint32_t>(stride), whole);
    ASSERT_TRUE(s.isOk()) << s.message();
    for (uint32_t y = 0; y < f.height; ++y) {
        ASSERT_TRUE(std::equal(expected.begin() + y * row, expected.begin() + (y + 1) * row, whole.begin() + y * stride)) << "row " << y;
    }
    const Rect r{1, 2, static_cast<int32_t>(f.width) - 3, static_cast<int32_t>(f.height) - 4};
    const size_t bpp = bitsPerPixel(layout) / 8, partRow = size_t(r.width) * bpp;
    std::vector<uint8_t> part(partRow * r.height);
    const Status p = decoder.copyPixelsAs(frame, layout, &r, static_cast<uint32_t>(partRow), part);
    ASSERT_TRUE(p.isOk()) << p.message();
    for (int32_t y = 0; y < r.height; ++y) {
        const auto from = expected.begin() + (y + r.y) * row + r.x * bpp;
        ASSERT_TRUE(std::equal(from, from + partRow, part.begin() + y * partRow)) << "rectangle row " << y;
    }
}

// round(c * a / 255) on the colours of straight BGRA.
inline std::vector<uint8_t> premultiplied(std::vector<uint8_t> bgra) {
    for (size_t i = 0; i < bgra.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) bgra[i + c] = static_cast<uint8_t>((bgra[i + c] * bgra[i + 3] * 2 + 255) / 510);
    }
    return bgra;
}

}  // namespace imaging::codecs::test
