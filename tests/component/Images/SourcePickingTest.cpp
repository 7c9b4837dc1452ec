// What a load decodes: the frame, or the container's preview or a thumbnail.
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "ImagesTestSupport.h"
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"

namespace {

using namespace OrvinellComponent::Images;
using namespace OrvinellComponent::Images::implementation;

struct Picked {
    HRESULT code = S_OK;
    bool hasSource = false;
    bool isFrame = false;
    bool isPreview = false;
    std::uint16_t orientationOverride = 0;
    UINT width = 0;
};

Picked Pick(const char* fixture, std::uint32_t index, int option) {
    auto opened = OpenDecoderOverStream(images_test::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)));
    Picked result;
    result.code = CodeOf([&] {
        const auto picked = PickSource(opened.decoder.get(), index, static_cast<CustomPreviewOption>(option));
        result.hasSource = picked.source != nullptr;
        result.isFrame = picked.source.get() == static_cast<IWICBitmapSource*>(picked.frame.get());
        result.isPreview = picked.isPreview;
        result.orientationOverride = picked.orientationOverride;
        UINT height = 0;
        if (picked.source) {
            EXPECT_EQ(picked.source->GetSize(&result.width, &height), S_OK);
        }
    });
    return result;
}

TEST(PickSource, FrameThumbnailOrNothingByOption) {
    struct Case {
        const char* fixture;
        std::uint32_t index;
        int option;
        bool hasSource, isFrame, isPreview;
        UINT width;
    };
    const Case cases[] = {
        {"jpeg_rgb_exif.jpg", 0, 0, true, true, false, 16},
        {"jpeg_rgb_exif.jpg", 0, 1, true, false, true, 8},
        {"jpeg_rgb_exif.jpg", 0, 2, true, false, true, 8},
        {"jpeg_rgb_exif.jpg", 0, 7, true, false, true, 8},  // any other option reads as 1
        // Neither a preview nor a container thumbnail: the load goes on with the frame, or
        // gives nothing, instead of failing with the thumbnail call's error.
        {"png_rgb8.png", 0, 1, true, true, false, 10},
        {"png_rgb8.png", 0, 2, false, false, false, 0},
        {"gif_anim.gif", 1, 2, false, false, false, 0},
        {"gif_anim.gif", 1, 1, true, true, false, 0},
    };
    for (const auto& c : cases) {
        const auto picked = Pick(c.fixture, c.index, c.option);
        SCOPED_TRACE(std::string(c.fixture) + " frame " + std::to_string(c.index) + " option " +
                     std::to_string(c.option));
        ASSERT_EQ(picked.code, S_OK);
        EXPECT_EQ(picked.hasSource, c.hasSource);
        EXPECT_EQ(picked.isFrame, c.isFrame);
        EXPECT_EQ(picked.isPreview, c.isPreview);
        EXPECT_EQ(picked.orientationOverride, 0) << "the thumbnail has the frame's aspect";
        if (c.width) {
            EXPECT_EQ(picked.width, c.width);
        }
    }
}

TEST(PickSource, FrameBeyondTheLastFailsWithTheDecodersError) {
    auto opened = OpenDecoderOverStream(images_test::RandomAccessStreamOver(wic_support::FixtureBytes("gif_anim.gif")));
    UINT count = 0;
    ASSERT_EQ(opened.decoder->GetFrameCount(&count), S_OK);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    const HRESULT expected = opened.decoder->GetFrame(count, frame.put());
    ASSERT_LT(expected, 0);
    EXPECT_EQ(Pick("gif_anim.gif", count, 1).code, expected);
}

TEST(OpenDecoderOverStream, RejectsNoStreamAndPassesTheDecodersError) {
    EXPECT_EQ(CodeOf([] { OpenDecoderOverStream(nullptr); }), E_INVALIDARG);
    const std::vector<std::uint8_t> notAnImage(64, 0x5A);
    EXPECT_EQ(CodeOf([&] { OpenDecoderOverStream(images_test::RandomAccessStreamOver(notAnImage)); }),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

}  // namespace
