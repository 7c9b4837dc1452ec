#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "WicSupport.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/Images/CustomFrameAnimationInfo.h"
#include "component/MultiFrameImages/CustomContainerAnimationInfo.h"

using namespace OrvinellComponent::ImageInfoReadWriteCore;
using namespace wic_support;

namespace {

std::vector<std::uint32_t> Palette() { return {0x000000, 0xFFFFFF}; }

// Two frames after the given extensions.
std::vector<std::uint8_t> TwoFrames(GifBuilder gif) {
    return gif.Add(GifBuilder::Solid(0, 0, 2, 2, 0)).Add(GifBuilder::Solid(0, 0, 2, 2, 1)).Build();
}

CustomContainerAnimationInfoRaw ContainerInfo(const std::vector<std::uint8_t>& bytes) {
    auto factory = Factory();
    return GetCustomContainerAnimationInfoRaw(DecoderOver(factory.get(), bytes).get());
}

}  // namespace

TEST(GifLoopCount, FromTheApplicationExtensions) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool present, found;
        std::uint32_t loopCount;
    };
    const std::vector<std::uint8_t> xmp{'<', 'x', '/', '>'};
    const Case cases[] = {
        {"no extension: played once", TwoFrames(GifBuilder(2, 2, Palette())), true, false, 1},
        {"stores 0: forever", TwoFrames(GifBuilder(2, 2, Palette()).LoopCount(0)), true, true, 0},
        {"stores 2: three times", TwoFrames(GifBuilder(2, 2, Palette()).LoopCount(2)), true, true, 3},
        {"stores 65535: forever", TwoFrames(GifBuilder(2, 2, Palette()).LoopCount(65535)), true, true, 0},
        {"ANIMEXTS1.0", TwoFrames(GifBuilder(2, 2, Palette()).LoopCount(4, "ANIMEXTS1.0")), true, true, 5},
        {"XMP extension skipped",
         TwoFrames(GifBuilder(2, 2, Palette()).ApplicationExtension("XMP DataXMP", xmp).LoopCount(1)), true, true, 2},
        {"sub-block 2 passed over",
         TwoFrames(GifBuilder(2, 2, Palette()).ApplicationExtension("NETSCAPE2.0", {2, 0, 0, 0}).LoopCount(6)), true,
         true, 7},
        {"short loop data", TwoFrames(GifBuilder(2, 2, Palette()).ApplicationExtension("NETSCAPE2.0", {1, 9})), true,
         false, 1},
        {"single frame", GifBuilder(2, 2, Palette()).LoopCount(0).Add(GifBuilder::Solid(0, 0, 2, 2, 0)).Build(), false,
         false, 0},
    };
    for (const auto& c : cases) {
        const auto info = ContainerInfo(c.bytes);
        EXPECT_EQ(info.IsLoopCountPresent, c.present) << c.name;
        EXPECT_EQ(info.LoopCountExtensionFound, c.found) << c.name;
        EXPECT_EQ(info.LoopCount, c.loopCount) << c.name;
    }
}

TEST(GifLoopCount, ExtensionIndexSkipsOtherIdentifiers) {
    auto factory = Factory();
    auto decoder = DecoderOver(factory.get(), TwoFrames(GifBuilder(2, 2, Palette())
                                                            .ApplicationExtension("XMP DataXMP", {'x'})
                                                            .ApplicationExtension("NETSCAPE2.0", {2, 1, 0})
                                                            .LoopCount(3)));
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(decoder->GetMetadataQueryReader(reader.put()), S_OK);
    EXPECT_EQ(GetGifLoopCountApplicationExtensionIndex(reader.get()), 2);

    auto none = DecoderOver(factory.get(), TwoFrames(GifBuilder(2, 2, Palette())));
    ASSERT_EQ(none->GetMetadataQueryReader(reader.put()), S_OK);
    EXPECT_EQ(GetGifLoopCountApplicationExtensionIndex(reader.get()), -1);
}

TEST(FrameDelay, GifHundredthsAndOtherContainers) {
    auto factory = Factory();
    auto slow = GifBuilder::Solid(0, 0, 2, 2, 0);
    slow.delay = 7;
    auto zero = GifBuilder::Solid(0, 0, 2, 2, 1);
    auto bare = GifBuilder::Solid(0, 0, 2, 2, 1);
    bare.graphicControl = false;
    auto gif = DecoderOver(factory.get(), GifBuilder(2, 2, Palette()).Add(slow).Add(zero).Add(bare).Build());

    auto delay = [&](UINT index) {
        return GetCustomFrameAnimationInfoRaw(GUID_ContainerFormatGif, FrameOf(gif.get(), index).get());
    };
    EXPECT_TRUE(delay(0).IsDelayPresent);
    EXPECT_EQ(delay(0).Delay, 70u);
    EXPECT_TRUE(delay(1).IsDelayPresent);  // a stored 0 is present with 0 ms
    EXPECT_EQ(delay(1).Delay, 0u);
    EXPECT_FALSE(delay(2).IsDelayPresent);

    auto png = DecoderOver(factory.get(), FixtureBytes("png_rgb8.png"));
    const auto still = GetCustomFrameAnimationInfoRaw(GUID_ContainerFormatPng, FrameOf(png.get()).get());
    EXPECT_FALSE(still.IsDelayPresent);
    EXPECT_EQ(still.Delay, 0u);
    EXPECT_FALSE(ContainerInfo(FixtureBytes("png_rgb8.png")).IsLoopCountPresent);
}

TEST(WebpAnimation, LoopCountAndFrameDurations) {
    auto factory = Factory();
    auto animated = DecoderOver(factory.get(), FixtureBytes("set2/webp_anim.webp"));
    ASSERT_TRUE(animated);
    const auto info = GetCustomContainerAnimationInfoRaw(animated.get());
    EXPECT_TRUE(info.IsLoopCountPresent);
    EXPECT_TRUE(info.LoopCountExtensionFound);
    EXPECT_EQ(info.LoopCount, 3u);  // copied unchanged, unlike GIF's repeat count
    const std::uint32_t delays[] = {100, 250, 40};
    for (UINT i = 0; i < 3; ++i) {
        const auto delay = GetCustomFrameAnimationInfoRaw(GUID_ContainerFormatWebp, FrameOf(animated.get(), i).get());
        EXPECT_TRUE(delay.IsDelayPresent);
        EXPECT_EQ(delay.Delay, delays[i]);
    }

    EXPECT_FALSE(ContainerInfo(FixtureBytes("set2/webp_lossy.webp")).IsLoopCountPresent);
}

TEST(AnimationInfoClasses, CarryTheirRecords) {
    auto frame = rt::make<OrvinellComponent::Images::implementation::CustomFrameAnimationInfo>(true, 70u);
    EXPECT_TRUE(frame.IsDelayPresent());
    EXPECT_EQ(frame.Delay(), 70u);
    auto container =
        rt::make<OrvinellComponent::MultiFrameImages::implementation::CustomContainerAnimationInfo>(false, 0u);
    EXPECT_FALSE(container.IsLoopCountPresent());
    EXPECT_EQ(container.LoopCount(), 0u);
}
