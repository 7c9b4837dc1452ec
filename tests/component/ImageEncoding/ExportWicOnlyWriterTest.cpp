// Frames written by WIC alone: quarter turns, mirrors and crops against ImageMagick's own
// -flop/-flip/-rotate/-crop of the same picture, and the placement of turned GIF frames.
#include "component/ImageEncoding/ExportWicOnlyWriter.h"

#include <gtest/gtest.h>

#include "ExportWriterSupport.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"

namespace {

using namespace export_support;
using OrvinellComponent::ImageEncoding::CustomExportFlip;
using Windows::Foundation::Rect;

OrvinellComponent::ImageEncoding::CustomExportFrameOptions FrameOptions(CustomExportFlip flip, double rotation,
                                                                        Rect crop = {}) {
    auto options = rt::make<OrvinellComponent::ImageEncoding::implementation::CustomExportFrameOptions>();
    options.Flip(flip);
    options.Rotation(rotation);
    options.CropRect(crop);
    return options;
}

TEST(ExportWicOnlyWriter, TurnsMirrorsAndCropsAsImageMagickDoes) {
    struct Case {
        CustomExportFlip flip;
        double rotation;
        Rect crop;
        const char* expected;  // ImageMagick's result, made by the fixture script
    };
    const Case cases[] = {
        {CustomExportFlip::Horizontal, 0, {}, "export_photo_flop.png"},
        {CustomExportFlip::Vertical, 180, {}, "export_photo_flip_rotate180.png"},
        {CustomExportFlip::None, 90, {}, "export_photo_rotate90.png"},
        {CustomExportFlip::None, -270, {}, "export_photo_rotate90.png"},
        {CustomExportFlip::None, 450, {}, "export_photo_rotate90.png"},
        {CustomExportFlip::Horizontal, 270, {}, "export_photo_rotate270_flop.png"},
        // The crop is taken in the turned picture, its sides rounded half away from zero.
        {CustomExportFlip::None, 90, {4.5f, 19.6f, 11.4f, 10.0f}, "export_photo_rotate90_crop.png"},
        {CustomExportFlip::None, 0, {10.5f, 0.0f, 9.4f, 5.0f}, "export_photo_crop.png"},
        // A crop without width or height, and a flip value of no meaning, change nothing.
        {static_cast<CustomExportFlip>(3), 0, {5.0f, 5.0f, 0.0f, 0.0f}, "export_photo.png"},
    };
    const auto input = wic_support::DecoderOver(wic_support::Factory().get(), ExportFixture("export_photo.png"));
    for (const Case& c : cases) {
        EncodedFile out(GUID_ContainerFormatPng, ".png");
        const auto frame = out.NewFrame(GUID_WICPixelFormat32bppBGRA);
        WriteFramePixelsThroughWic(FrameOptions(c.flip, c.rotation, c.crop), out.factory(),
                                   wic_support::FrameOf(input.get()).get(), frame.get(), NewExportState(),
                                   NewFrameState());
        ASSERT_EQ(frame->Commit(), S_OK);
        out.Commit();
        EXPECT_EQ(writer_files::DecodedFrames(out.file().bytes()),
                  writer_files::DecodedFrames(ExportFixture(c.expected)))
            << c.expected << " at " << c.rotation;
        if (writer_files::HaveTool("compare")) {
            const std::string expected = std::string(FIXTURE_DIR) + "/../export/" + c.expected;
            EXPECT_EQ(writer_files::RunCommand("compare -metric AE '" + out.file().path() + "' '" + expected +
                                               "' null: 2>&1"),
                      "0")
                << c.expected << " at " << c.rotation;
        }
    }
}

TEST(ExportWicOnlyWriter, MetadataOnlyExportsIgnoreTheFrameGeometry) {
    const auto input = wic_support::DecoderOver(wic_support::Factory().get(), ExportFixture("export_photo.png"));
    EncodedFile out(GUID_ContainerFormatPng, ".png");
    const auto frame = out.NewFrame(GUID_WICPixelFormat32bppBGRA);
    const auto state = NewExportState();
    state->ModifyMetadataOnly = true;
    WriteFramePixelsThroughWic(FrameOptions(CustomExportFlip::Horizontal, 90, {1, 1, 5, 5}), out.factory(),
                               wic_support::FrameOf(input.get()).get(), frame.get(), state, NewFrameState());
    ASSERT_EQ(frame->Commit(), S_OK);
    out.Commit();
    EXPECT_EQ(writer_files::DecodedFrames(out.file().bytes()),
              writer_files::DecodedFrames(ExportFixture("export_photo.png")));
}

// The placement read back by ImageMagick as the frame's page offset.
TEST(ExportWicOnlyWriter, TurnedGifFramesMoveWithThePicture) {
    if (!writer_files::HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* input;
        CustomExportFlip flip;
        double rotation;
        bool raw;          // frames kept as stored: no placement is written
        const char* page;  // frame size and offset
    };
    const Case cases[] = {
        // A 40 x 30 frame at (10, 5) on a 100 x 80 screen: turned, the screen spans x -80..0 and
        // the frame x -35..-5, y 10..50.
        {"export_placed.gif", CustomExportFlip::None, 90, false, "30x40+45+10"},
        {"export_placed.gif", CustomExportFlip::Horizontal, 0, false, "40x30+50+5"},
        {"export_placed.gif", CustomExportFlip::None, 90, true, "30x40+0+0"},
        // A frame at the origin that covers the screen keeps its placement untouched.
        {"export_anim.gif", CustomExportFlip::None, 90, false, "16x20+0+0"},
    };
    for (const Case& c : cases) {
        const auto factory = wic_support::Factory();
        const auto input = wic_support::DecoderOver(factory.get(), ExportFixture(c.input));
        const auto inputFrame = wic_support::FrameOf(input.get());
        UINT width = 0, height = 0;
        ASSERT_EQ(inputFrame->GetSize(&width, &height), S_OK);
        const auto state = NewExportState();
        state->IsInputGif = state->IsOutputGif = true;
        state->KeepRawGifFrames = c.raw;
        state->GifLogicalScreenWidth = c.input == std::string("export_placed.gif") ? 100 : 20;
        state->GifLogicalScreenHeight = c.input == std::string("export_placed.gif") ? 80 : 16;
        const auto frameState = NewFrameState();
        frameState->FrameWidth = width;
        frameState->FrameHeight = height;

        EncodedFile out(GUID_ContainerFormatGif, ".gif");
        const auto frame = out.NewFrame(GUID_WICPixelFormat8bppIndexed);
        WriteFramePixelsThroughWic(FrameOptions(c.flip, c.rotation), out.factory(), inputFrame.get(), frame.get(),
                                   state, frameState);
        ASSERT_EQ(frame->Commit(), S_OK);
        out.Commit();
        EXPECT_EQ(out.Identify("%wx%h%X%Y"), c.page) << c.input << " at " << c.rotation;
    }
}

}  // namespace
