// The colour profile an output frame carries for each colour-profile option, and whether its
// pixels are to be rendered in sRGB: the ICC bytes and PNG colour chunks as exiftool reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ExportFrameTestSupport.h"
#include "component/ImageEncoding/ExportColorProfile.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"

namespace {

using namespace export_frame;
using OrvinellComponent::ImageEncoding::CustomExportColorProfileOption;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The ICC bytes embedded in a fixture or a written file, as exiftool extracts them.
std::string IccOf(const std::string& path) {
    return writer_files::RunCommand("exiftool -b -ICC_Profile '" + path + "' 2>/dev/null");
}

const std::string kP3 = FileText(std::string(FIXTURE_DIR) + "/../colour/display_p3.icc");

struct Case {
    const char* fixture;
    GUID output;
    std::int32_t option;
    const char* profile;  // "p3", "input" (the fixture's own bytes) or "" for none
    bool outputUsesSrgb;
    bool modifyPixels = false;
    const GUID* outputFormat = nullptr;  // the format the encoder accepted, when not 32bppBGRA
};

void Check(const Case& c) {
    SCOPED_TRACE(std::string(c.fixture) + " to " + ExtensionOf(c.output) + " option " + std::to_string(c.option));
    ExportFrame e(c.fixture, c.output);
    e.frameState->ModifyPixels = c.modifyPixels;
    if (c.outputFormat) {
        e.frameState->OutputPixelFormatInfo =
            std::make_shared<OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand>(e.factory,
                                                                                                 *c.outputFormat);
        e.frameState->HasOutputPixelFormatInfo = true;
    }
    const auto options = Options();
    options.ColorProfileOption(static_cast<CustomExportColorProfileOption>(c.option));
    Impl::SetImageFrameColorProfile(options, e.factory, e.input, e.frame, e.state, e.frameState);
    EXPECT_EQ(e.frameState->OutputUsesSrgb, c.outputUsesSrgb);
    EXPECT_TRUE(e.frameState->OutputPixelFormatInfo);
    e.Commit();
    const std::string expected = std::string(c.profile) == "p3"      ? kP3
                                 : std::string(c.profile) == "input" ? IccOf(std::string(FIXTURE_DIR) + "/" + c.fixture)
                                                                     : "";
    EXPECT_FALSE(std::string(c.profile) == "input" && expected.empty()) << "the fixture has a profile";
    EXPECT_TRUE(IccOf(e.Path()) == expected)
        << "profile of " << IccOf(e.Path()).size() << " bytes instead of " << expected.size();
    // A PNG is never tagged sRGB by a chunk here: its colour is its profile or its pixels.
    EXPECT_EQ(c.output == GUID_ContainerFormatPng ? e.Exif("-PNG:SRGBRendering") : "", "");
}

constexpr const char* kP3Jpeg = "export_frame_exif_icc.jpg";

TEST(ExportColorProfile, EachOptionBetweenContainers) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool is not installed";
    const Case cases[] = {
        // Automatic: kept where the output carries profiles, else sRGB (BMP could hold the
        // profile, yet gets none).
        {kP3Jpeg, GUID_ContainerFormatTiff, 0, "p3", false},
        {kP3Jpeg, GUID_ContainerFormatPng, 0, "p3", false},
        {kP3Jpeg, GUID_ContainerFormatBmp, 0, "", true},
        {kP3Jpeg, GUID_ContainerFormatGif, 0, "", true},
        // Keep, also where the output refuses profiles.
        {kP3Jpeg, GUID_ContainerFormatPng, 1, "p3", false},
        {kP3Jpeg, GUID_ContainerFormatBmp, 1, "p3", false},
        {kP3Jpeg, GUID_ContainerFormatGif, 1, "", false},
        // sRGB: an EXIF sRGB tag where it can be written, no profile.
        {kP3Jpeg, GUID_ContainerFormatJpeg, 2, "", true},
        {kP3Jpeg, GUID_ContainerFormatTiff, 2, "", true},
        {kP3Jpeg, GUID_ContainerFormatPng, 2, "", true},
        // Remove, and an undefined option that writes nothing.
        {kP3Jpeg, GUID_ContainerFormatTiff, 3, "", false},
        {kP3Jpeg, GUID_ContainerFormatTiff, 7, "", false},
        // A JPEG's EXIF sRGB colour space has no PNG chunk: its pixels go out as sRGB instead.
        {"jpeg_rgb_exif.jpg", GUID_ContainerFormatPng, 0, "", true},
        {"jpeg_rgb_exif.jpg", GUID_ContainerFormatPng, 1, "", true},
        // Processed CMYK pixels are no longer CMYK: their profile is dropped.
        {"jpeg_cmyk_icc.jpg", GUID_ContainerFormatTiff, 1, "input", false, false},
        {"jpeg_cmyk_icc.jpg", GUID_ContainerFormatTiff, 1, "", false, true},
        {"jpeg_cmyk_icc.jpg", GUID_ContainerFormatTiff, 0, "", false, true},
        // A floating output format reads no integer profile: the pixels are rendered in sRGB.
        {"png_meta_icc.png", GUID_ContainerFormatWmp, 0, "", true, true, &GUID_WICPixelFormat64bppRGBAHalf},
        {"png_meta_icc.png", GUID_ContainerFormatWmp, 1, "input", false, true, &GUID_WICPixelFormat64bppRGBAHalf},
    };
    for (const auto& c : cases) Check(c);
}

// A PNG written again as PNG carries its colour chunks in the copied metadata: dropping the
// profile removes them there.
TEST(ExportColorProfile, PngToPngRemovesTheCopiedColourChunks) {
    if (!HaveTools()) GTEST_SKIP() << "exiftool is not installed";
    struct ChunkCase {
        const char* fixture;
        std::int32_t option;
        const char* chunks;  // what exiftool reads of the colour chunks (the input has 2.2, 0.3127, 1)
        bool outputUsesSrgb;
    } cases[] = {
        {"png_meta_srgb.png", 7, "2.2\n0.3127\n1\n", false},
        {"png_meta_srgb.png", 1, "2.2\n0.3127\n1\n", false},
        {"png_meta_srgb.png", 3, "", false},
        {"png_meta_srgb.png", 2, "", true},
        {"png_meta_icc.png", 3, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " option " + std::to_string(c.option));
        ExportFrame e(c.fixture, GUID_ContainerFormatPng);
        rt::com_ptr<IWICMetadataBlockReader> reader;
        rt::com_ptr<IWICMetadataBlockWriter> writer;
        ASSERT_EQ(e.input->QueryInterface(IWICMetadataBlockReader::iid, reader.put_void()), S_OK);
        ASSERT_EQ(e.frame->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()), S_OK);
        ASSERT_EQ(writer->InitializeFromBlockReader(reader.get()), S_OK);
        const auto options = Options();
        options.ColorProfileOption(static_cast<CustomExportColorProfileOption>(c.option));
        Impl::SetImageFrameColorProfile(options, e.factory, e.input, e.frame, e.state, e.frameState);
        EXPECT_EQ(e.frameState->OutputUsesSrgb, c.outputUsesSrgb);
        e.Commit();
        EXPECT_EQ(e.Exif("-n -PNG:Gamma -PNG:WhitePointX -PNG:SRGBRendering"), c.chunks);
        EXPECT_EQ(IccOf(e.Path()).empty(), c.option != 1 || std::string(c.fixture) != "png_meta_icc.png");
    }
}

}  // namespace
