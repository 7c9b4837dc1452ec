// The frame steps as the export driver runs them for frames copied by WIC: metadata, orientation,
// resolution and colour profile in the written file, and an orientation the output cannot carry
// ending the export uncommitted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "AwaitResult.h"
#include "ExportEdits.h"
#include "ExportFrameTestSupport.h"
#include "component/ImageEncoding/ImageEncodingHelper.h"
#include "platform/runtime/collections/vector.h"

namespace {

using namespace export_frame;
using OrvinellComponent::ImageEncoding::CustomExportColorProfileOption;
using OrvinellComponent::ImageEncoding::CustomExportPreserveMetadata;
using OrvinellComponent::ImageEncoding::CustomWICTranscodeResult;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;

struct Exported {
    CustomWICTranscodeResult result;
    std::unique_ptr<writer_files::TempFile> file;
};

Exported Export(const char* fixture, const char* extension, const CustomExportOptions& options) {
    Exported out{CustomWICTranscodeResult::Success,
                 std::make_unique<writer_files::TempFile>(std::vector<std::uint8_t>{}, extension)};
    out.result = AwaitResult(Impl::ImageEncodingHelper::TranscodeImageWithOptionsAsync(
        wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)), out.file->open(1), options, nullptr));
    return out;
}

void OneFrame(const CustomExportOptions& options, std::uint32_t orientation) {
    const auto frame = FrameOptions();
    frame.MetadataOrientation(orientation);
    options.FrameOptions(rt::single_threaded_vector<CustomExportFrameOptions>({frame}).GetView());
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ExportFrameSteps, ACopiedFrameCarriesItsMetadataOrientationResolutionAndProfile) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        CustomWICOutputFormat format;
        const char* extension;
        std::int32_t preserve;
        std::uint32_t orientation;
        double dpi;
        const char* tags;  // Artist, Orientation, XResolution
    } cases[] = {
        {CustomWICOutputFormat::Tiff, ".tif", 0, 3, 150, "Frame Artist\n3\n150\n"},
        {CustomWICOutputFormat::Jpeg, ".jpg", 1, 0, 0, "Frame Artist\n72\n"},
        {CustomWICOutputFormat::Jpeg, ".jpg", 1, 8, 300.5, "Frame Artist\n8\n300.5\n"},
    };
    const std::string p3 = FileText(std::string(FIXTURE_DIR) + "/../colour/display_p3.icc");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " orientation " + std::to_string(c.orientation));
        const auto options = Options();
        options.OutputFormat(c.format);
        options.PreserveMetadata(static_cast<CustomExportPreserveMetadata>(c.preserve));
        options.DpiX(c.dpi);
        OneFrame(options, c.orientation);
        const Exported exported = Export("export_frame_exif_icc.jpg", c.extension, options);
        EXPECT_EQ(exported.result, CustomWICTranscodeResult::Success);
        EXPECT_EQ(exported.file->exif("-n -Artist -IFD0:Orientation -IFD0:XResolution"), c.tags);
        EXPECT_TRUE(writer_files::RunCommand("exiftool -b -ICC_Profile '" + exported.file->path() + "'") == p3);
    }
}

TEST(ExportFrameSteps, AnOrientationTheOutputCannotCarryEndsTheExportUncommitted) {
    struct Case {
        std::uint32_t orientation;
        CustomWICTranscodeResult result;
    } cases[] = {{6, CustomWICTranscodeResult::MetadataOrientationNotStored}, {1, CustomWICTranscodeResult::Success}};
    for (const auto& c : cases) {
        const auto options = Options();
        options.OutputFormat(CustomWICOutputFormat::Bmp);
        options.ColorProfileOption(CustomExportColorProfileOption::None);
        OneFrame(options, c.orientation);
        const Exported exported = Export("export_frame_exif_icc.jpg", ".bmp", options);
        EXPECT_EQ(exported.result, c.result) << c.orientation;
        EXPECT_EQ(exported.file->bytes().empty(), c.result != CustomWICTranscodeResult::Success)
            << "only a committed export writes its file";
    }
}

// Frames rendered with an edit are composed first: each TIFF page is ImageMagick's coalesced frame.
TEST(ExportFrameSteps, AGifRenderedWithAnEditWritesItsComposedFrames) {
    const auto options = Options();
    options.OutputFormat(CustomWICOutputFormat::Tiff);
    options.EffectChainData(export_edits::EditWithAnEffect());
    const Exported exported = Export("gif_composition_2_3_1.gif", ".tif", options);
    ASSERT_EQ(exported.result, CustomWICTranscodeResult::Success);
    const auto factory = wic_support::Factory();
    const auto expected = CoalescedFrames(factory.get(), "gif_composition_2_3_1");
    const auto decoder = wic_support::DecoderOver(factory.get(), exported.file->bytes());
    UINT count = 0;
    ASSERT_EQ(decoder->GetFrameCount(&count), S_OK);
    ASSERT_EQ(count, expected.size());
    for (UINT i = 0; i < count; ++i)
        EXPECT_EQ(PbgraOf(factory.get(), wic_support::FrameOf(decoder.get(), i).get()), expected[i]) << "page " << i;
}

}  // namespace
