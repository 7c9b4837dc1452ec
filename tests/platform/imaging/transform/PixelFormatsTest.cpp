#include "platform/imaging/PixelFormats.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using imaging::FindPixelFormat;

TEST(PixelFormatCatalogue, EveryEntryIsFoundByItsGuidAndIsConsistent) {
    std::set<std::string> guids;
    for (const auto& f : imaging::AllPixelFormats()) {
        EXPECT_EQ(FindPixelFormat(f.guid), &f) << f.name;
        EXPECT_TRUE(guids.insert(f.guid.to_string()).second) << f.name;
        std::uint32_t bits = 0;
        for (std::uint32_t c = 0; c < f.channelCount; ++c) {
            bits += f.channels[c].bits;
            EXPECT_LE(f.channels[c].offset + f.channels[c].bits, f.bitsPerPixel) << f.name;
        }
        EXPECT_LE(bits, f.bitsPerPixel) << f.name;
        EXPECT_TRUE(!f.premultiplied || f.supportsTransparency) << f.name;
    }
}

TEST(PixelFormatCatalogue, GuidOutsideTheCatalogueIsUnknown) {
    EXPECT_EQ(FindPixelFormat(GUID_WICPixelFormatDontCare), nullptr);
    EXPECT_EQ(FindPixelFormat(rt::guid{"6FDDC324-4E03-4BFE-B185-3D77768DC9FF"}), nullptr);
    EXPECT_EQ(FindPixelFormat(imaging::codecs::PixelLayout::Unknown), nullptr);
}

struct FactsCase {
    rt::guid format;
    std::uint32_t bpp;
    std::uint32_t channels;
    bool transparency;
    WICPixelFormatNumericRepresentation representation;
    std::vector<std::uint32_t> bitsPerChannel;
    bool cmyk;
};

TEST(PixelFormatCatalogue, FactsOfTheFormatsTheComponentAsksAbout) {
    const FactsCase cases[] = {
        {GUID_WICPixelFormat32bppBGRA, 32, 4, true, WICPixelFormatNumericRepresentationUnsignedInteger, {8, 8, 8, 8}, false},
        {GUID_WICPixelFormat8bppIndexed, 8, 1, true, WICPixelFormatNumericRepresentationIndexed, {8}, false},
        {GUID_WICPixelFormat8bppGray, 8, 1, false, WICPixelFormatNumericRepresentationUnsignedInteger, {8}, false},
        {GUID_WICPixelFormat48bppRGB, 48, 3, false, WICPixelFormatNumericRepresentationUnsignedInteger, {16, 16, 16}, false},
        {GUID_WICPixelFormat64bppRGBAHalf, 64, 4, true, WICPixelFormatNumericRepresentationFloat, {16, 16, 16, 16}, false},
        {GUID_WICPixelFormat128bppRGBAFloat, 128, 4, true, WICPixelFormatNumericRepresentationFloat, {32, 32, 32, 32}, false},
        {GUID_WICPixelFormat64bppRGBAFixedPoint, 64, 4, true, WICPixelFormatNumericRepresentationFixed, {16, 16, 16, 16}, false},
        {GUID_WICPixelFormat32bppR10G10B10A2HDR10, 32, 4, true, WICPixelFormatNumericRepresentationUnsignedInteger, {10, 10, 10, 2}, false},
        {GUID_WICPixelFormat32bppCMYK, 32, 4, false, WICPixelFormatNumericRepresentationUnsignedInteger, {8, 8, 8, 8}, true},
        {GUID_WICPixelFormat80bppCMYKAlpha, 80, 5, true, WICPixelFormatNumericRepresentationUnsignedInteger, {16, 16, 16, 16, 16}, true},
        {GUID_WICPixelFormat16bppBGR565, 16, 3, false, WICPixelFormatNumericRepresentationUnsignedInteger, {5, 6, 5}, false},
    };
    for (const auto& c : cases) {
        const auto* f = FindPixelFormat(c.format);
        ASSERT_NE(f, nullptr) << c.format.to_string();
        EXPECT_EQ(f->bitsPerPixel, c.bpp) << f->name;
        EXPECT_EQ(f->channelCount, c.channels) << f->name;
        EXPECT_EQ(f->supportsTransparency, c.transparency) << f->name;
        EXPECT_EQ(f->numericRepresentation, c.representation) << f->name;
        EXPECT_EQ(f->isCmyk(), c.cmyk) << f->name;
        std::vector<std::uint32_t> bits;
        for (std::uint32_t i = 0; i < f->channelCount; ++i) bits.push_back(f->bitsPerChannel(i));
        EXPECT_EQ(bits, c.bitsPerChannel) << f->name;
    }
}

TEST(PixelFormatCatalogue, ChannelMasksCoverEachChannelsBits) {
    const auto& bgr565 = *FindPixelFormat(GUID_WICPixelFormat16bppBGR565);
    std::uint8_t mask[2];
    ASSERT_TRUE(imaging::ChannelMask(bgr565, 1, mask));  // green: bits 5..10
    EXPECT_EQ(mask[0], 0xE0);
    EXPECT_EQ(mask[1], 0x07);
    const auto& rgba = *FindPixelFormat(GUID_WICPixelFormat128bppRGBAFloat);
    std::uint8_t wide[16];
    ASSERT_TRUE(imaging::ChannelMask(rgba, 3, wide));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(wide[i], i >= 12 ? 0xFF : 0x00);
    EXPECT_FALSE(imaging::ChannelMask(rgba, 4, wide));
    EXPECT_FALSE(imaging::ChannelMask(rgba, 0, std::span<std::uint8_t>(wide, 15)));
}

TEST(PixelFormatCatalogue, EveryCodecLayoutMapsToTheFormatOfItsName) {
    using L = imaging::codecs::PixelLayout;
    for (int i = 1; i <= static_cast<int>(L::CMYKA80); ++i) {
        const auto* f = FindPixelFormat(static_cast<L>(i));
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->bitsPerPixel, imaging::codecs::bitsPerPixel(static_cast<L>(i))) << f->name;
        EXPECT_EQ(f->name, imaging::codecs::wicName(static_cast<L>(i)));
    }
}

}  // namespace
