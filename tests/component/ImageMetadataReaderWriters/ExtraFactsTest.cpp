// The conversions behind the extra reader: colour contexts into profile descriptions, and WIC
// palette words into colours.
#include <gtest/gtest.h>

#include "WicSupport.h"
#include "component/ImageMetadata/CustomColorPalette.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderExtra.h"

using namespace wic_support;

namespace {

// Uses EXPECT, not ASSERT, since gtest's fatal assertions can't be used in a function that returns
// a value. WIC accepts the bytes without judging them as a profile, which lets the test build a
// context over eight zeros.
rt::com_ptr<IWICColorContext> ProfileContextOver(IWICImagingFactory* factory, const std::vector<std::uint8_t>& bytes) {
    rt::com_ptr<IWICColorContext> context;
    EXPECT_EQ(factory->CreateColorContext(context.put()), S_OK);
    EXPECT_EQ(context->InitializeFromMemory(bytes.data(), static_cast<UINT>(bytes.size())), S_OK);
    return context;
}

}  // namespace

TEST(ExtraFacts, ProfileInfosInContextOrderLeavingOutWhatTheyCannotDescribe) {
    const auto factory = Factory();
    // The A98 profile exiftool embedded in the fixture, read back through its frame.
    const auto decoder = DecoderOver(factory.get(), FixtureBytes("metaread_blocks.jpg"));
    rt::com_ptr<IWICColorContext> embedded;
    UINT count = 0;
    ASSERT_EQ(factory->CreateColorContext(embedded.put()), S_OK);
    // GetColorContexts fills contexts the caller has already created and takes them as an array of
    // raw pointers; embedded keeps the ownership.
    IWICColorContext* filled = embedded.get();
    ASSERT_EQ(FrameOf(decoder.get())->GetColorContexts(1, &filled, &count), S_OK);
    rt::com_ptr<IWICColorContext> uninitialized;
    ASSERT_EQ(factory->CreateColorContext(uninitialized.put()), S_OK);

    // Five contexts go in and three descriptions come out. The uninitialized context and the one
    // over eight zero bytes are dropped without an error, and the others keep their order.
    const OrvinellComponent::ImageInfoReadWriteCore::ColorContextList contexts{
        embedded, ExifContext(factory.get(), 1), uninitialized, ExifContext(factory.get(), 2),
        ProfileContextOver(factory.get(), std::vector<std::uint8_t>(8, 0))};
    const auto infos =
        OrvinellComponent::ImageMetadataReaderWriters::GetColorProfileInfoListFromColorProfiles(contexts);
    std::vector<std::string> descriptions;
    for (std::uint32_t i = 0; i < infos.Size(); ++i)
        descriptions.push_back(rt::to_string(infos.GetAt(i).Description().view()));
    EXPECT_EQ(descriptions, (std::vector<std::string>{"Artifex Software A98 ICC Profile ", "sRGB", "Adobe RGB"}));
    // Entry 1 comes from the EXIF colour space value 1, which names sRGB without carrying any
    // profile bytes.
    EXPECT_FALSE(infos.GetAt(1).IsIccProfile());
}

TEST(ExtraFacts, PaletteWordsBecomeColours) {
    const auto factory = Factory();
    rt::com_ptr<IWICPalette> palette;
    ASSERT_EQ(factory->CreatePalette(palette.put()), S_OK);
    // The words are 0xAARRGGBB: 0x80FF0000 splits into alpha 128 and red 255, and 0x0000FF7F into
    // alpha 0, green 255 and blue 127. The second shows that a fully transparent entry keeps its
    // colour.
    const WICColor words[] = {0x80FF0000, 0x0000FF7F};
    ASSERT_EQ(palette->InitializeCustom(words, 2), S_OK);
    const auto colors = OrvinellComponent::ImageMetadata::ConvertWicColorsToColors(palette.get());
    ASSERT_EQ(colors.size(), 2u);
    // The channels are widened to int so that gtest prints numbers instead of characters.
    EXPECT_EQ((std::vector<int>{colors[0].A, colors[0].R, colors[0].G, colors[0].B}),
              (std::vector<int>{128, 255, 0, 0}));
    EXPECT_EQ((std::vector<int>{colors[1].A, colors[1].R, colors[1].G, colors[1].B}),
              (std::vector<int>{0, 0, 255, 127}));
    // A null palette converts to an empty array.
    EXPECT_EQ(OrvinellComponent::ImageMetadata::ConvertWicColorsToColors(nullptr).size(), 0u);
}
