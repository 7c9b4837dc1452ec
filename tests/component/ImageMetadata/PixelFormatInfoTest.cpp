/*
 * Checks how WIC pixel formats and DDS parameters become CustomWICPixelFormatInfo records, and
 * whether such a record fits a colour profile. A format GUID goes through the imaging factory, or
 * through a PixelFormatInfoOnDemand that may lack component information, while DDS parameters are
 * converted without a factory. A format that cannot be described yields a null record, so the
 * tests assert the record before reading its facts. The matching test at the end builds on the
 * same conversion and adds profiles made in memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "WicSupport.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/ImageMetadata/CustomColorProfileInfo.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"

using namespace OrvinellComponent::ImageMetadata;
using OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand;
using Representation = CustomWICPixelFormatNumericRepresentation;

namespace {

// Copies the projected array so that gtest can compare and print it as an ordinary vector.
std::vector<std::uint32_t> ToVector(const rt::com_array<std::uint32_t>& array) { return {array.begin(), array.end()}; }

// Only the format and alpha mode matter; the rest is an ordinary 4x4 texture.
WICDdsParameters DdsParameters(std::uint32_t dxgiFormat, std::uint32_t alphaMode) {
    return {4, 4, 1, 1, 1, dxgiFormat, WICDdsTexture2D, static_cast<WICDdsAlphaMode>(alphaMode)};
}

// The matching test varies the colour space type alone; the other two arguments are the same for
// every profile.
CustomColorProfileInfo Profile(CustomColorProfileColorSpaceType type) {
    return rt::make<implementation::CustomColorProfileInfo>(type, rt::hstring(), true);
}

}  // namespace

TEST(CustomWICPixelFormatInfo, FactsOfKnownFormats) {
    auto factory = wic_support::Factory();
    struct Case {
        WICPixelFormatGUID format;
        std::uint32_t bitsPerPixel, channelCount;
        bool transparency;
        std::vector<std::uint32_t> bitsPerChannel;
        std::uint32_t maxBits;
        Representation representation;
        bool cmyk;
    };
    // Channel count and transparency are separate facts: CMYK has four channels and no alpha,
    // while the indexed format has one channel and does support transparency, since palette
    // entries can carry alpha. In the HDR10 format the channels differ, 10+10+10+2 = 32 bits per
    // pixel, and the largest of them, 10, is the maximum.
    const Case cases[] = {
        {GUID_WICPixelFormat32bppPBGRA, 32, 4, true, {8, 8, 8, 8}, 8, Representation::UnsignedInteger, false},
        {GUID_WICPixelFormat24bppBGR, 24, 3, false, {8, 8, 8}, 8, Representation::UnsignedInteger, false},
        {GUID_WICPixelFormat8bppIndexed, 8, 1, true, {8}, 8, Representation::Indexed, false},
        {GUID_WICPixelFormat16bppGray, 16, 1, false, {16}, 16, Representation::UnsignedInteger, false},
        {GUID_WICPixelFormat64bppRGBAHalf, 64, 4, true, {16, 16, 16, 16}, 16, Representation::Float, false},
        {GUID_WICPixelFormat32bppCMYK, 32, 4, false, {8, 8, 8, 8}, 8, Representation::UnsignedInteger, true},
        {GUID_WICPixelFormat32bppR10G10B10A2HDR10,
         32,
         4,
         true,
         {10, 10, 10, 2},
         10,
         Representation::UnsignedInteger,
         false},
    };
    for (const auto& c : cases) {
        // Names the format in the output of a failing check, as the checks below don't print it
        // themselves.
        SCOPED_TRACE(c.format.to_string());
        auto info = MakeCustomWICPixelFormatInfoFromWicFormat(factory.get(), c.format);
        // A fatal assertion, because the calls below would otherwise be made on a null record.
        ASSERT_TRUE(info);
        EXPECT_EQ(info.BitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(info.ChannelCount(), c.channelCount);
        EXPECT_EQ(info.SupportsTransparency(), c.transparency);
        EXPECT_EQ(ToVector(info.BitsPerChannel()), c.bitsPerChannel);
        EXPECT_EQ(info.MaxBitsPerChannel(), c.maxBits);
        EXPECT_EQ(info.NumericRepresentation(), c.representation);
        EXPECT_EQ(info.IsCmyk(), c.cmyk);
    }
    // A GUID that WIC has no component for gives a null record, not an exception.
    const rt::guid unknown{"01234567-89AB-CDEF-0123-456789ABCDEF"};
    EXPECT_FALSE(MakeCustomWICPixelFormatInfoFromWicFormat(factory.get(), unknown));
}

// Without component information the ten-bit formats still have their built-in answers.
TEST(PixelFormatInfoOnDemand, TenBitFormatsWithoutComponentInformation) {
    PixelFormatInfoOnDemand hdr10(nullptr, GUID_WICPixelFormat32bppR10G10B10A2HDR10);
    auto info = BuildCustomWICPixelFormatInfo(hdr10);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.BitsPerPixel(), 32u);
    EXPECT_EQ(info.ChannelCount(), 4u);
    EXPECT_TRUE(info.SupportsTransparency());
    EXPECT_EQ(ToVector(info.BitsPerChannel()), (std::vector<std::uint32_t>{10, 10, 10, 2}));
    EXPECT_EQ(info.MaxBitsPerChannel(), 10u);
    EXPECT_EQ(info.NumericRepresentation(), Representation::UnsignedInteger);
    EXPECT_FALSE(info.IsCmyk());

    // An eight-bit format has no such built-in answer: the record is null and the bit count falls
    // back to 0 without failing.
    PixelFormatInfoOnDemand other(nullptr, GUID_WICPixelFormat32bppBGRA);
    EXPECT_FALSE(BuildCustomWICPixelFormatInfo(other));
    EXPECT_EQ(other.BitsPerPixel(), 0u);
}

TEST(PixelFormatInfoOnDemand, PresetBgra32AsksNothing) {
    auto preset = PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo();
    EXPECT_EQ(preset->PixelFormat(), GUID_WICPixelFormat32bppBGRA);
    // No component information is attached and no imaging factory is created in this test, so the
    // 32 bits and four channels checked below come from the preset itself.
    EXPECT_EQ(preset->Info(), nullptr);
    auto info = BuildCustomWICPixelFormatInfo(*preset);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.BitsPerPixel(), 32u);
    EXPECT_EQ(ToVector(info.BitsPerChannel()), (std::vector<std::uint32_t>{8, 8, 8, 8}));
    // Each call hands out a fresh array.
    auto first = info.BitsPerChannel(), second = info.BitsPerChannel();
    // Both arrays are still alive here, so different addresses prove separate storage; a freed
    // block could otherwise have been handed out again.
    EXPECT_NE(first.data(), second.data());
    EXPECT_EQ(ToVector(first), ToVector(second));
}

TEST(CustomWICPixelFormatInfo, DdsBlockCompressedFormats) {
    // Bits per pixel is the sum of the channel bits, not the size of a stored block: 5+6+5+4 = 20
    // for format 74 and 5+6+5+8 = 24 for format 77. For format 71 the alpha mode decides: modes 1
    // and 2 give 5+5+5+1 with transparency, mode 3 gives 5+6+5 without, and both sums are 16.
    struct Case {
        std::uint32_t dxgi, alphaMode, bitsPerPixel, channels;
        bool transparency;
        std::vector<std::uint32_t> bits;
    } cases[] = {
        {71, 1, 16, 4, true, {5, 5, 5, 1}}, {71, 2, 16, 4, true, {5, 5, 5, 1}}, {71, 3, 16, 3, false, {5, 6, 5}},
        {74, 0, 20, 4, true, {5, 6, 5, 4}}, {77, 0, 24, 4, true, {5, 6, 5, 8}},
    };
    for (const auto& c : cases) {
        auto info = MakeCustomWICPixelFormatInfoFromDdsParameters(DdsParameters(c.dxgi, c.alphaMode));
        ASSERT_TRUE(info);
        EXPECT_EQ(info.BitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(info.ChannelCount(), c.channels);
        EXPECT_EQ(info.SupportsTransparency(), c.transparency);
        EXPECT_EQ(ToVector(info.BitsPerChannel()), c.bits);
        EXPECT_EQ(info.NumericRepresentation(), Representation::UnsignedInteger);
        EXPECT_FALSE(info.IsCmyk());
    }
    // A DXGI format outside the handled ones gives a null record.
    EXPECT_FALSE(MakeCustomWICPixelFormatInfoFromDdsParameters(DdsParameters(87, 0)));
}

TEST(DoesPixelFormatMatchColorProfile, ByColourModel) {
    auto factory = wic_support::Factory();
    using Type = CustomColorProfileColorSpaceType;
    // CMYK needs a CMYK profile and gray a gray one. An indexed format has a single channel but
    // counts as RGB, because its palette holds colours, so it matches Rgb and refuses Gray. A
    // profile of type Other does not fit the BGR format.
    struct Case {
        WICPixelFormatGUID format;
        Type profile;
        bool expected;
    } cases[] = {
        {GUID_WICPixelFormat32bppCMYK, Type::Rgb, false},    {GUID_WICPixelFormat32bppCMYK, Type::Cmyk, true},
        {GUID_WICPixelFormat8bppIndexed, Type::Rgb, true},   {GUID_WICPixelFormat8bppGray, Type::Gray, true},
        {GUID_WICPixelFormat8bppIndexed, Type::Gray, false}, {GUID_WICPixelFormat8bppGray, Type::Rgb, false},
        {GUID_WICPixelFormat24bppBGR, Type::Rgb, true},      {GUID_WICPixelFormat24bppBGR, Type::Cmyk, false},
        {GUID_WICPixelFormat24bppBGR, Type::Other, false},
    };
    for (const auto& c : cases) {
        auto format = MakeCustomWICPixelFormatInfoFromWicFormat(factory.get(), c.format);
        EXPECT_EQ(DoesPixelFormatMatchColorProfile(format, Profile(c.profile)), c.expected)
            << c.format.to_string() << " " << static_cast<int>(c.profile);
    }
    // A null on either side is answered with false, so callers may pass on a record that could not
    // be made.
    EXPECT_FALSE(DoesPixelFormatMatchColorProfile(nullptr, Profile(Type::Rgb)));
    EXPECT_FALSE(DoesPixelFormatMatchColorProfile(
        MakeCustomWICPixelFormatInfoFromWicFormat(factory.get(), GUID_WICPixelFormat24bppBGR), nullptr));
}
