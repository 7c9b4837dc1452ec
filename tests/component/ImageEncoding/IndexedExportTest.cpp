// Exports whose frames go through the indexed writer, from the driver down: read back by
// ImageMagick and exiftool (palette, transparency, delays, disposal, frame rectangles).
#include <gtest/gtest.h>

#include <cstdlib>

#include "AwaitResult.h"
#include "ExportWriterSupport.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingHelper.h"

namespace {

using namespace export_support;
namespace Options = OrvinellComponent::ImageEncoding;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;

struct Exported {
    writer_files::TempFile file{{}, ".out"};
    std::string identify(const std::string& format) const {
        return writer_files::RunCommand("identify -format '" + format + "' '" + file.path() + "'");
    }
};

// The fixture exported into a file with the options set by configure.
template <typename Configure>
std::unique_ptr<Exported> Export(const char* fixture, Configure&& configure) {
    auto options = rt::make<OrvinellComponent::ImageEncoding::implementation::CustomExportOptions>();
    configure(options);
    auto exported = std::make_unique<Exported>();
    {
        const auto output = exported->file.open();
        const auto result = AwaitResult(
            OrvinellComponent::ImageEncoding::implementation::ImageEncodingHelper::TranscodeImageWithOptionsAsync(
                wic_support::RandomAccessStreamOver(ExportFixture(fixture)), output, options, nullptr));
        EXPECT_EQ(result, OrvinellComponent::ImageEncoding::CustomWICTranscodeResult::Success) << fixture;
        output.Close();
    }
    return exported;
}

// A shared palette for an animation: with frames left in place, those after the first are cut
// to what changed (the unchanged one to its bottom-right pixel); cleared to the background, each
// is written whole. Delays and disposal are kept, one palette serves the file.
TEST(IndexedExport, AnimationFramesAreCutToTheirChangesWhenLeftInPlace) {
    if (!writer_files::HaveTool("identify")) GTEST_SKIP() << "no ImageMagick";
    struct Case {
        Options::CustomGifFrameDisposalMethod disposal;
        const char* frames;
        const char* firstPixels;  // blue of each frame's own first pixel: the third's is red when cut
    };
    const Case cases[] = {
        {Options::CustomGifFrameDisposalMethod::Automatic, "20x16+0+0 10 None|1x1+19+15 20 None|3x2+12+9 30 None|",
         "255 255 0 "},
        {Options::CustomGifFrameDisposalMethod::RestoreToBackground,
         "20x16+0+0 10 Background|20x16+0+0 20 Background|20x16+0+0 30 Background|", "255 255 255 "},
    };
    for (const Case& c : cases) {
        const auto exported = Export("export_anim.gif", [&](auto& options) {
            options.OutputFormat(CustomWICOutputFormat::Gif);
            options.OutputColorPalette(Options::CustomExportColorPalette::Shared);
            options.GifFrameDisposalMethod(c.disposal);
        });
        EXPECT_EQ(exported->identify("%wx%h%X%Y %T %D|"), c.frames);
        EXPECT_EQ(exported->identify("%[fx:int(255*p{0,0}.b)] "), c.firstPixels);
    }
}

// A frame with clear pixels and a palette made from its pixels: the palette gains a clear
// entry, which the GIF names as its transparent colour and the clear pixels take.
TEST(IndexedExport, ClearPixelsKeepTheirTransparencyInAGeneratedPalette) {
    if (!writer_files::HaveTool("identify") || !writer_files::HaveTool("exiftool")) GTEST_SKIP() << "no tools";
    const auto exported = Export("export_transparent.gif", [](auto& options) {
        options.OutputFormat(CustomWICOutputFormat::Gif);
        options.OutputColorPalette(Options::CustomExportColorPalette::PerFrame);
    });
    EXPECT_EQ(exported->identify("%[fx:p{0,0}.a] %[fx:p{12,3}.a] %[fx:int(255*p{12,3}.g)]"), "0 1 255");
    EXPECT_NE(exported->file.exif("-TransparentColor"), "");
}

// A picture of many colours into an 8-bit indexed PNG with a palette made from its pixels.
TEST(IndexedExport, TrueColourIntoAnIndexedPng) {
    if (!writer_files::HaveTool("identify")) GTEST_SKIP() << "no ImageMagick";
    const auto exported = Export("export_photo.png", [](auto& options) {
        options.OutputFormat(CustomWICOutputFormat::Png);
        options.PixelFormat(static_cast<Options::CustomExportPixelFormat>(4));  // 8bppIndexed
        options.OutputColorPalette(Options::CustomExportColorPalette::PerFrame);
    });
    EXPECT_EQ(exported->identify("%[type] %wx%h"), "Palette 40x30");
    EXPECT_LE(std::atoi(exported->identify("%k").c_str()), 256);
}

}  // namespace
