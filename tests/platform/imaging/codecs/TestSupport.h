#pragma once
// Fixture loading and the pixel pattern the fixture script writes.
#include <gtest/gtest.h>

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

}  // namespace imaging::codecs::test
