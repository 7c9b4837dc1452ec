/*
 * Opens DDS fixtures and checks both the header facts and the decoded pixels, from plain mip
 * levels through BC1, BC2 and BC3 blocks to cube maps and volumes. Each mip level, cube face or
 * volume slice is a frame of its own, and DdsDecoder::frameIndex turns a face, mip and slice into
 * the frame number that decodeFrame takes. Expected block colours and alphas are worked out from
 * the interpolation rules, rounding down.
 */
#include "platform/imaging/codecs/DdsBlocks.h"
#include "platform/imaging/codecs/DdsDecoder.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// The reference points into the decoder's own container facts, so the decoder must outlive it.
// std::get throws if the details belong to another format.
const DdsParameters& parametersOf(Decoder& d) { return std::get<DdsParameters>(d.container().details); }

TEST(DdsDecoder, UncompressedMipsAreFrames) {
    auto decoder = openFixture(set2("dds_bgra8_mips.dds"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Dds);
    const DdsParameters& p = parametersOf(*decoder);
    EXPECT_EQ(p.dxgiFormat, 87u);  // B8G8R8A8_UNORM
    EXPECT_EQ(p.mipLevels, 2u);
    EXPECT_EQ(p.dimension, DdsDimension::Texture2D);
    ASSERT_EQ(decoder->container().frameCount, 2u);
    const std::vector<std::uint8_t> mip0 = decodeFrame(*decoder, 0);
    // A row is 8 pixels of 4 bytes, so the byte offset gives the coordinates: i = 45 is x = 11 % 8
    // = 3, y = 45 / 32 = 1, channel 1.
    for (std::size_t i = 0; i < mip0.size(); ++i) ASSERT_EQ(mip0[i], pattern((i / 4) % 8, i / 32, i % 4, 8)) << i;
    const FrameFacts& m1 = *decoder->frame(1).value();
    EXPECT_EQ(m1.width, 4u);
    EXPECT_EQ(m1.height, 2u);
    EXPECT_EQ(decodeFrame(*decoder, 1), std::vector<std::uint8_t>({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4,
                                                                   1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(DdsDecoder, Bc1FourAndThreeColourBlocks) {
    auto decoder = openFixture(set2("dds_bc1.dds"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(parametersOf(*decoder).dxgiFormat, 71u);
    EXPECT_EQ(parametersOf(*decoder).alphaMode, DdsAlphaMode::Unknown);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, PixelLayout::BGRA32);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    // Copies the four bytes of one pixel from an 8-pixel-wide image: (5, 1) starts at byte (8 + 5)
    // * 4 = 52. x from 4 up falls in the second block.
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        return std::vector<std::uint8_t>(px.begin() + (y * 8 + x) * 4, px.begin() + (y * 8 + x) * 4 + 4);
    };
    // White to black: indices 0..3 along each row give white, black, 2/3 and 1/3 white.
    EXPECT_EQ(at(0, 0), std::vector<std::uint8_t>({255, 255, 255, 255}));
    EXPECT_EQ(at(1, 0), std::vector<std::uint8_t>({0, 0, 0, 255}));
    // Two thirds of 255 is 170, and one third is 85 in the check below.
    EXPECT_EQ(at(2, 0), std::vector<std::uint8_t>({170, 170, 170, 255}));
    EXPECT_EQ(at(3, 1), std::vector<std::uint8_t>({85, 85, 85, 255}));
    // Blue (c0) below red (c1): three colours and transparent black; index = row.
    EXPECT_EQ(at(4, 0), std::vector<std::uint8_t>({255, 0, 0, 255}));
    EXPECT_EQ(at(5, 1), std::vector<std::uint8_t>({0, 0, 255, 255}));
    // Index 2 is the midpoint of blue and red in this mode; 255 / 2 rounds down to 127.
    EXPECT_EQ(at(6, 2), std::vector<std::uint8_t>({127, 0, 127, 255}));
    EXPECT_EQ(at(7, 3), std::vector<std::uint8_t>({0, 0, 0, 0}));
}

TEST(DdsDecoder, Bc2AndBc3Alpha) {
    auto bc2 = openFixture(set2("dds_bc2.dds"));
    ASSERT_TRUE(bc2);
    EXPECT_EQ(parametersOf(*bc2).dxgiFormat, 74u);
    const std::vector<std::uint8_t> a = decodeFrame(*bc2);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(a[i * 4 + 2], 255);     // red
        // Multiplying by 17 repeats the nibble: 7 becomes 0x77 = 119 and 15 becomes 255, so the
        // full range is reached.
        EXPECT_EQ(a[i * 4 + 3], i * 17);  // four-bit alpha, widened
    }
    auto bc3 = openFixture(set2("dds_bc3_dx10.dds"));
    ASSERT_TRUE(bc3);
    const DdsParameters& p = parametersOf(*bc3);
    EXPECT_EQ(p.dxgiFormat, 77u);
    EXPECT_EQ(p.alphaMode, DdsAlphaMode::Premultiplied);
    // Stored premultiplied, so delivered as such.
    EXPECT_EQ(bc3->frame(0).value()->layout, PixelLayout::PBGRA32);
    const std::vector<std::uint8_t> b = decodeFrame(*bc3);
    // The third entry is 6 * 255 / 7 = 218.57, cut to 218, and the last is 255 / 7 = 36.4, cut to
    // 36.
    const std::uint8_t ramp[8] = {255, 0, 218, 182, 145, 109, 72, 36};  // a0=255, a1=0, six steps of 1/7
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Green stays 255 even where alpha is 0, as at texel 1, so stored colour passes through
        // without being multiplied again.
        EXPECT_EQ(b[i * 4 + 1], 255);
        EXPECT_EQ(b[i * 4 + 3], ramp[i % 8]) << i;
    }
}

TEST(DdsDecoder, CubeFacesAndVolumeSlicesAreAddressable) {
    auto cube = openFixture(set2("dds_cube_rgba16f.dds"));
    ASSERT_TRUE(cube);
    const DdsParameters& p = parametersOf(*cube);
    EXPECT_EQ(p.dimension, DdsDimension::TextureCube);
    EXPECT_EQ(p.arraySize, 6u);
    EXPECT_EQ(p.dxgiFormat, 10u);
    // The cast is unchecked; parametersOf above would have thrown had the container not held DDS
    // details.
    auto& dds = static_cast<DdsDecoder&>(*cube);
    for (std::uint32_t face = 0; face < 6; ++face) {
        auto index = dds.frameIndex(face, 0, 0);
        ASSERT_TRUE(index.isOk());
        const std::vector<std::uint8_t> px = decodeFrame(*cube, index.value());
        // Red carries the face number, so a wrong face order shows up as a wrong value.
        EXPECT_EQ(halfAt(px, 0), float(face));
        EXPECT_EQ(halfAt(px, 1), 0.5f);
        EXPECT_EQ(halfAt(px, 3), 1.0f);
    }
    EXPECT_EQ(dds.frameIndex(6, 0, 0).code(), E_INVALIDARG);

    auto volume = openFixture(set2("dds_volume_l8.dds"));
    ASSERT_TRUE(volume);
    EXPECT_EQ(parametersOf(*volume).dimension, DdsDimension::Texture3D);
    EXPECT_EQ(parametersOf(*volume).depth, 4u);
    ASSERT_EQ(volume->container().frameCount, 6u);  // 4 slices of mip 0, 2 of mip 1
    auto& vol = static_cast<DdsDecoder&>(*volume);
    EXPECT_EQ(decodeFrame(*volume, vol.frameIndex(0, 0, 3).value())[0], 3);
    // Arguments are array element, mip, slice.
    EXPECT_EQ(decodeFrame(*volume, vol.frameIndex(0, 1, 1).value())[0], 11);
    // Depth halves with the mip level, so slice 2 exists in mip 0 but is out of range in mip 1.
    EXPECT_EQ(vol.frameIndex(0, 1, 2).code(), E_INVALIDARG);
}

}  // namespace
}  // namespace imaging::codecs::test
