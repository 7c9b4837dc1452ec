// The software transcoder and thumbnail saver, called through the module's factory as an
// application calls them; what they write is read back by ImageMagick, exiftool and jxrlib's
// decoder rather than by our own decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AwaitResult.h"
#include "IccProfiles.h"
#include "WicSupport.h"
#include "WriterFiles.h"
#include "component/SoftwareImageEncoding/SoftwareImageEncodingHelper.g.h"
#include "component/module/Module.h"

namespace {

using namespace OrvinellComponent::SoftwareImageEncoding;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;
using OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace;
using OrvinellComponent::SoftwareImageProcessingCore::CustomWICColorManagementMode;
using OrvinellComponent::SoftwareImageProcessingCore::CustomWICInterpolationMode;
using wic_support::FixtureBytes;
using Windows::Foundation::IAsyncAction;
using Windows::Storage::Streams::InMemoryRandomAccessStream;
using writer_files::HaveTool;
using writer_files::RunCommand;
using writer_files::TempFile;

constexpr std::uint32_t kFrameColour = 0x3070B0;     // the JPEG fixtures' frames
constexpr std::uint32_t kPortraitThumb = 0xB07030;   // softenc_orient6_portrait_thumb.jpg, software_large_thumbnail.jpg
constexpr std::uint32_t kLandscapeThumb = 0x30B070;  // softenc_orient6_landscape_thumb.jpg

ISoftwareImageEncodingHelperStatics Statics() {
    rt::IInspectable factory(OrvinellComponent::module::GetActivationFactoryForClass(
                                 u"OrvinellComponent.SoftwareImageEncoding.SoftwareImageEncodingHelper"),
                             rt::take_ownership);
    return factory.as<ISoftwareImageEncodingHelperStatics>();
}

// The arguments of one transcode, defaulting to frame 0 as it is, written as PNG.
struct TranscodeArgs {
    std::uint32_t frameIndex = 0;
    bool composeFrame = false;
    bool clampFrameIndex = false;
    CustomWICOutputFormat format = CustomWICOutputFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool sizeRefersToFrame = false;
    std::vector<std::uint8_t> profile;
    CustomExifColorSpace exifColorSpace = CustomExifColorSpace::Unknown;
    CustomWICColorManagementMode colorManagement = CustomWICColorManagementMode::None;
    bool includeColorProfile = false;
    bool useEmbeddedThumbnail = false;
};

struct Written {
    std::vector<std::uint8_t> bytes;  // what the output stream holds
    HRESULT code = S_OK;
};

Written Finish(const IAsyncAction& action, const InMemoryRandomAccessStream& output) {
    Written written{{}, CodeOf([&] { AwaitAction(action); })};
    rt::com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOverRandomAccessStream(output.abi(), IStream::iid, stream.put_void()), S_OK);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    BYTE chunk[65536];
    for (ULONG n = 0; rt::succeeded(stream->Read(chunk, sizeof chunk, &n)) && n > 0;)
        written.bytes.insert(written.bytes.end(), chunk, chunk + n);
    return written;
}

IAsyncAction StartTranscode(const std::vector<std::uint8_t>& input, const InMemoryRandomAccessStream& output,
                            const TranscodeArgs& a) {
    return Statics().TranscodeImageAsync(
        wic_support::RandomAccessStreamOver(input), output, a.frameIndex, a.composeFrame, a.clampFrameIndex, a.format,
        a.width, a.height, a.sizeRefersToFrame, CustomWICInterpolationMode::Fant, a.profile, a.exifColorSpace,
        a.colorManagement, a.includeColorProfile, a.useEmbeddedThumbnail);
}

Written Transcode(const std::vector<std::uint8_t>& input, const TranscodeArgs& args = {}) {
    InMemoryRandomAccessStream output;
    return Finish(StartTranscode(input, output, args), output);
}

Written SaveThumbnail(const std::vector<std::uint8_t>& input, CustomEmbeddedThumbnailType type,
                      std::uint32_t frameIndex = 0) {
    InMemoryRandomAccessStream output;
    return Finish(Statics().SaveEmbeddedThumbnailToStreamAsync(wic_support::RandomAccessStreamOver(input), output,
                                                               frameIndex, type),
                  output);
}

// A file as ImageMagick reads it (a JPEG XR through jxrlib's decoder first): its format, size
// and 8-bit RGB pixels.
struct Picture {
    std::string format;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 3;
        return i + 2 < rgb.size() ? std::uint32_t{rgb[i]} << 16 | rgb[i + 1] << 8 | rgb[i + 2] : 0xFFFFFFFFu;
    }
};

Picture Read(const std::vector<std::uint8_t>& bytes, const std::string& extension = ".png") {
    const TempFile file(bytes, extension);
    std::string path = file.path();
    if (extension == ".jxr") {
        RunCommand("JxrDecApp -i '" + path + "' -o '" + path + ".tif' >/dev/null 2>&1");
        path += ".tif";
    }
    Picture picture;
    char format[32] = {};
    if (std::sscanf(RunCommand("identify -format '%m %w %h' '" + path + "[0]' 2>/dev/null").c_str(), "%31s %u %u",
                    format, &picture.width, &picture.height) == 3) {
        picture.format = format;
        const std::string rgb = RunCommand("convert '" + path + "[0]' -depth 8 rgb:- 2>/dev/null");
        picture.rgb.assign(rgb.begin(), rgb.end());
    }
    if (extension == ".jxr") std::remove(path.c_str());
    return picture;
}

// What exiftool prints (-s -s -s) of the tags in bytes.
std::string Exif(const std::vector<std::uint8_t>& bytes, const std::string& extension, const std::string& tags) {
    return TempFile(bytes, extension).exif(tags);
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

int LargestDifference(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) largest = std::max(largest, std::abs(a.rgb[i] - b.rgb[i]));
    return largest;
}

bool HaveTools() {
    static const bool have = HaveTool("convert") && HaveTool("identify") && HaveTool("exiftool");
    return have;
}

#define REQUIRE_TOOLS() \
    if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and exiftool"

// Each container the transcoder writes, and Auto (or an unknown value) keeping the input's: the
// file is of that format and holds the quadrants' colours.
TEST(SoftwareTranscode, EachOutputFormatDecodesInAnotherReader) {
    REQUIRE_TOOLS();
    struct Case {
        CustomWICOutputFormat format;
        const char* extension;
        const char* magickFormat;
        int tolerance;
    };
    const Case cases[] = {
        {CustomWICOutputFormat::Jpeg, ".jpg", "JPEG", 10},  {CustomWICOutputFormat::Png, ".png", "PNG", 0},
        {CustomWICOutputFormat::Gif, ".gif", "GIF", 0},     {CustomWICOutputFormat::Tiff, ".tif", "TIFF", 0},
        {CustomWICOutputFormat::Bmp, ".bmp", "BMP", 0},     {CustomWICOutputFormat::JpegXr, ".jxr", "TIFF", 10},
        {CustomWICOutputFormat::Heif, ".heic", "HEIC", 16}, {CustomWICOutputFormat::Auto, ".png", "PNG", 0},
        {CustomWICOutputFormat(42), ".png", "PNG", 0},
    };
    const auto input = FixtureBytes("softenc_quadrants.png");  // 64x48: red, lime / blue, white
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension + std::string(" ") + std::to_string(int(c.format)));
        if (c.format == CustomWICOutputFormat::JpegXr && !HaveTool("JxrDecApp")) continue;
        TranscodeArgs args;
        args.format = c.format;
        const Written out = Transcode(input, args);
        ASSERT_EQ(out.code, S_OK);
        const Picture picture = Read(out.bytes, c.extension);
        EXPECT_EQ(picture.format.rfind(c.magickFormat, 0), 0u) << picture.format;
        ASSERT_EQ(picture.width, 64u);
        ASSERT_EQ(picture.height, 48u);
        EXPECT_TRUE(Near(picture.at(16, 12), 0xFF0000, c.tolerance)) << std::hex << picture.at(16, 12);
        EXPECT_TRUE(Near(picture.at(48, 12), 0x00FF00, c.tolerance)) << std::hex << picture.at(48, 12);
        EXPECT_TRUE(Near(picture.at(16, 36), 0x0000FF, c.tolerance)) << std::hex << picture.at(16, 36);
        EXPECT_TRUE(Near(picture.at(48, 36), 0xFFFFFF, c.tolerance)) << std::hex << picture.at(48, 36);
    }
}

// Sizes are asked in display orientation and written in frame coordinates with the orientation
// kept as metadata; a missing side follows the aspect ratio, both missing keep the frame's size.
TEST(SoftwareTranscode, SizesInDisplayOrientation) {
    REQUIRE_TOOLS();
    struct Case {
        const char* fixture;
        std::uint32_t width, height;
        std::uint32_t expectedWidth, expectedHeight;  // as stored
    };
    const Case cases[] = {
        {"softenc_quadrants.png", 0, 0, 64, 48},
        {"softenc_quadrants.png", 0, 12, 16, 12},
        {"softenc_quadrants.png", 32, 0, 32, 24},
        {"softenc_quadrants.png", 10, 30, 10, 30},
        {"softenc_quadrants.png", 128, 0, 128, 96},  // enlarged as asked
        // Stored 400x300 with orientation 6: upright it is 300 wide and 400 high.
        {"softenc_orient6_portrait_thumb.jpg", 0, 0, 400, 300},
        {"softenc_orient6_portrait_thumb.jpg", 0, 30, 30, 23},  // 30 wide as stored, 22.5 rounded
        {"softenc_orient6_portrait_thumb.jpg", 45, 0, 60, 45},
        {"softenc_orient6_portrait_thumb.jpg", 20, 10, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const bool jpeg = std::string(c.fixture).ends_with(".jpg");
        TranscodeArgs args;
        args.width = c.width;
        args.height = c.height;
        args.format = jpeg ? CustomWICOutputFormat::Jpeg : CustomWICOutputFormat::Png;
        const Written out = Transcode(FixtureBytes(c.fixture), args);
        ASSERT_EQ(out.code, S_OK);
        const Picture picture = Read(out.bytes, jpeg ? ".jpg" : ".png");
        EXPECT_EQ(picture.width, c.expectedWidth);
        EXPECT_EQ(picture.height, c.expectedHeight);
        EXPECT_EQ(Exif(out.bytes, jpeg ? ".jpg" : ".png", "-Orientation#"), jpeg ? "6\n" : "");
    }
}

// Frame choice and composition over a 40x30 GIF: red, then a 20x10 blue frame at +10+5 kept over
// it, then green. A size that refers to the frame is scaled to the composed canvas.
TEST(SoftwareTranscode, FramesComposedClampedAndSizedByTheFrame) {
    REQUIRE_TOOLS();
    struct Case {
        const char* name;
        std::uint32_t frameIndex;
        bool compose, clamp, sizeRefersToFrame;
        std::uint32_t width;
        std::uint32_t expectedWidth, expectedHeight;
        std::uint32_t inner, corner;  // colours at (w/2, h/3), inside the blue frame, and (1, 1)
    };
    const Case cases[] = {
        {"composed", 1, true, false, false, 0, 40, 30, 0x0000FF, 0xFF0000},
        {"composed, width 10", 1, true, false, false, 10, 10, 8, 0x0000FF, 0xFF0000},
        {"composed, 10 of the frame's 20", 1, true, false, true, 10, 20, 15, 0x0000FF, 0xFF0000},
        {"frame alone, 10 of its own 20", 1, false, false, true, 10, 10, 5, 0x0000FF, 0x0000FF},
        {"index 5 clamped to 0", 5, false, true, false, 0, 40, 30, 0xFF0000, 0xFF0000},
        {"index 2 is in range", 2, false, true, false, 0, 40, 30, 0x00FF00, 0x00FF00},
    };
    const auto input = FixtureBytes("softenc_frames.gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscodeArgs args;
        args.frameIndex = c.frameIndex;
        args.composeFrame = c.compose;
        args.clampFrameIndex = c.clamp;
        args.sizeRefersToFrame = c.sizeRefersToFrame;
        args.width = c.width;
        const Written out = Transcode(input, args);
        ASSERT_EQ(out.code, S_OK);
        const Picture picture = Read(out.bytes);
        ASSERT_EQ(picture.width, c.expectedWidth);
        ASSERT_EQ(picture.height, c.expectedHeight);
        EXPECT_TRUE(Near(picture.at(c.expectedWidth / 2, c.expectedHeight / 3), c.inner, 2));
        EXPECT_TRUE(Near(picture.at(1, 1), c.corner, 2)) << std::hex << picture.at(1, 1);
    }
}

// A downscale starts from an embedded image that covers the target and is smaller than the
// frame; a portrait one in a landscape file stored with orientation 6 is upright already.
TEST(SoftwareTranscode, EmbeddedThumbnailWhenLargeEnough) {
    REQUIRE_TOOLS();
    struct Case {
        const char* fixture;
        std::uint32_t width, height;
        bool useThumbnail;
        std::uint32_t expectedWidth, expectedHeight;
        std::uint32_t colour;
        const char* orientation;  // exiftool's number, as written
    };
    const Case cases[] = {
        // 4000x3000 with a 160x120 thumbnail.
        {"software_large_thumbnail.jpg", 200, 150, true, 200, 150, kFrameColour, ""},  // too small
        {"software_large_thumbnail.jpg", 160, 0, true, 160, 120, kPortraitThumb, ""},
        {"software_large_thumbnail.jpg", 160, 0, false, 160, 120, kFrameColour, ""},
        // 400x300 stored with orientation 6 and a 90x120 upright thumbnail: 60 wide upright.
        {"softenc_orient6_portrait_thumb.jpg", 60, 0, true, 60, 80, kPortraitThumb, "1\n"},
        {"softenc_orient6_portrait_thumb.jpg", 60, 0, false, 80, 60, kFrameColour, "6\n"},
        {"softenc_orient6_portrait_thumb.jpg", 0, 0, true, 400, 300, kFrameColour, "6\n"},  // no downscale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.useThumbnail ? " thumbnail" : ""));
        TranscodeArgs args;
        args.format = CustomWICOutputFormat::Jpeg;
        args.width = c.width;
        args.height = c.height;
        args.useEmbeddedThumbnail = c.useThumbnail;
        const Written out = Transcode(FixtureBytes(c.fixture), args);
        ASSERT_EQ(out.code, S_OK);
        const Picture picture = Read(out.bytes, ".jpg");
        EXPECT_EQ(picture.width, c.expectedWidth);
        EXPECT_EQ(picture.height, c.expectedHeight);
        EXPECT_TRUE(Near(picture.at(picture.width / 2, picture.height / 2), c.colour, 6))
            << std::hex << picture.at(picture.width / 2, picture.height / 2);
        EXPECT_EQ(Exif(out.bytes, ".jpg", "-Orientation#"), c.orientation);
    }
    // Used unscaled, the thumbnail's pixels pass as they are.
    const auto input = FixtureBytes("software_large_thumbnail.jpg");
    const std::string extracted = TempFile(input, ".jpg").exif("-b -ThumbnailImage");
    TranscodeArgs args;
    args.width = 160;
    args.useEmbeddedThumbnail = true;
    const Written out = Transcode(input, args);
    ASSERT_EQ(out.code, S_OK);
    EXPECT_LE(LargestDifference(Read(out.bytes), Read({extracted.begin(), extracted.end()}, ".jpg")), 1);
}

// Colour conversion happens only when asked: mode 0 ignores the target, an untagged source is
// converted in mode 2 alone, and a tagged one goes from its profile to the target as lcms2 (in
// ImageMagick) takes it.
TEST(SoftwareTranscode, ColourConversionToATargetProfile) {
    REQUIRE_TOOLS();
    const auto untagged = FixtureBytes("softenc_ramp.png");
    const Picture source = Read(untagged);
    const auto adobe = AdobeRgbIccProfile();
    auto converted = [&](const std::vector<std::uint8_t>& input, CustomWICColorManagementMode mode,
                         std::vector<std::uint8_t> profile,
                         CustomExifColorSpace space = CustomExifColorSpace::Unknown) {
        TranscodeArgs args;
        args.colorManagement = mode;
        args.profile = std::move(profile);
        args.exifColorSpace = space;
        const Written out = Transcode(input, args);
        EXPECT_EQ(out.code, S_OK);
        return Read(out.bytes);
    };
    EXPECT_EQ(LargestDifference(converted(untagged, CustomWICColorManagementMode::None, adobe), source), 0);
    EXPECT_EQ(LargestDifference(converted(untagged, CustomWICColorManagementMode::EmbeddedProfileOnly, adobe), source),
              0);
    const Picture toAdobe = converted(untagged, CustomWICColorManagementMode::All, adobe);
    EXPECT_GT(LargestDifference(toAdobe, source), 10);
    EXPECT_LE(LargestDifference(
                  converted(untagged, CustomWICColorManagementMode::All, {}, CustomExifColorSpace::AdobeRgb), toAdobe),
              2);

    const auto tagged = FixtureBytes("softenc_ramp_custom.png");
    const TempFile target(adobe, ".icc");
    const TempFile taggedFile(tagged, ".png");
    const std::string reference =
        RunCommand("convert '" + taggedFile.path() + "' -profile '" + target.path() + "' -depth 8 rgb:- 2>/dev/null");
    Picture expected{"PNG", 64, 32, {reference.begin(), reference.end()}};
    EXPECT_LE(LargestDifference(converted(tagged, CustomWICColorManagementMode::EmbeddedProfileOnly, adobe), expected),
              2);

    // The profile bytes are the operation's own once the call returns.
    InMemoryRandomAccessStream output;
    TranscodeArgs args;
    args.colorManagement = CustomWICColorManagementMode::All;
    args.profile = adobe;
    const IAsyncAction action = StartTranscode(untagged, output, args);
    std::fill(args.profile.begin(), args.profile.end(), 0);
    args.profile = {};
    const Written out = Finish(action, output);
    ASSERT_EQ(out.code, S_OK);
    EXPECT_EQ(LargestDifference(Read(out.bytes), toAdobe), 0);
}

// includeColorProfile carries the frame's profile bytes; a container that takes none (GIF) is
// written without it.
TEST(SoftwareTranscode, IncludedColourProfileIsTheFramesOwn) {
    REQUIRE_TOOLS();
    const auto input = FixtureBytes("softenc_ramp_custom.png");
    const std::string profile = TempFile(input, ".png").exif("-b -ICC_Profile");
    ASSERT_FALSE(profile.empty());
    struct Case {
        CustomWICOutputFormat format;
        const char* extension;
    };
    for (const Case& c : {Case{CustomWICOutputFormat::Png, ".png"}, Case{CustomWICOutputFormat::Jpeg, ".jpg"},
                          Case{CustomWICOutputFormat::Tiff, ".tif"}}) {
        SCOPED_TRACE(c.extension);
        TranscodeArgs args;
        args.format = c.format;
        args.includeColorProfile = true;
        const Written with = Transcode(input, args);
        ASSERT_EQ(with.code, S_OK);
        EXPECT_EQ(Exif(with.bytes, c.extension, "-b -ICC_Profile"), profile);
        args.includeColorProfile = false;
        EXPECT_EQ(Exif(Transcode(input, args).bytes, c.extension, "-b -ICC_Profile"), "");
    }
    TranscodeArgs gif;
    gif.format = CustomWICOutputFormat::Gif;
    gif.includeColorProfile = true;
    const Written out = Transcode(input, gif);
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(Read(out.bytes, ".gif").format, "GIF");
}

TEST(SoftwareTranscode, FailuresCarryTheCodecsCodeAndCommitNothing) {
    TranscodeArgs beyond;
    beyond.frameIndex = 5;
    const Written missing = Transcode(FixtureBytes("softenc_frames.gif"), beyond);
    EXPECT_EQ(missing.code, WINCODEC_ERR_FRAMEMISSING);
    EXPECT_TRUE(missing.bytes.empty());
    EXPECT_EQ(Transcode({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}).code,
              WINCODEC_ERR_COMPONENTNOTFOUND);
    InMemoryRandomAccessStream output;
    EXPECT_LT(CodeOf([&] {
                  AwaitAction(Statics().TranscodeImageAsync(
                      nullptr, output, 0, false, false, CustomWICOutputFormat::Png, 0, 0, false,
                      CustomWICInterpolationMode::Fant, {}, CustomExifColorSpace::Unknown,
                      CustomWICColorManagementMode::None, false, false));
              }),
              0);
    rt::IInspectable factory(OrvinellComponent::module::GetActivationFactoryForClass(
                                 u"OrvinellComponent.SoftwareImageEncoding.SoftwareImageEncodingHelper"),
                             rt::take_ownership);
    EXPECT_EQ(CodeOf([&] { factory.as<Windows::Foundation::IActivationFactory>().ActivateInstance(); }), E_NOTIMPL);
}

// Operations share nothing: several at once write what each writes alone.
TEST(SoftwareTranscode, OperationsRunAtOnce) {
    const auto input = FixtureBytes("softenc_ramp_custom.png");
    std::vector<TranscodeArgs> requests(6);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].width = std::uint32_t(16 + 8 * i);
        requests[i].colorManagement = i % 2 ? CustomWICColorManagementMode::All : CustomWICColorManagementMode::None;
        requests[i].includeColorProfile = i % 3 == 0;
    }
    std::vector<InMemoryRandomAccessStream> outputs(requests.size());
    std::vector<IAsyncAction> actions;
    for (std::size_t i = 0; i < requests.size(); ++i) actions.push_back(StartTranscode(input, outputs[i], requests[i]));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Written together = Finish(actions[i], outputs[i]);
        ASSERT_EQ(together.code, S_OK);
        EXPECT_EQ(together.bytes, Transcode(input, requests[i]).bytes) << i;
    }
}

// Each kind of embedded image saved as a JPEG: the pixels exiftool extracts, the orientation the
// image needs (1 for one stored upright) and the frame's profile.
TEST(SoftwareThumbnail, EachKindSavedAsJpeg) {
    REQUIRE_TOOLS();
    struct Case {
        const char* fixture;
        CustomEmbeddedThumbnailType type;
        std::uint32_t frameIndex;
        std::uint32_t width, height, colour;
        int tolerance;
        const char* orientation;
        const char* profile;  // exiftool's ProfileDescription
    };
    const auto frameThumbnail = CustomEmbeddedThumbnailType::FrameThumbnail;
    const Case cases[] = {
        {"software_large_thumbnail.jpg", frameThumbnail, 0, 160, 120, kPortraitThumb, 6, "", ""},
        {"softenc_orient6_landscape_thumb.jpg", frameThumbnail, 0, 160, 120, kLandscapeThumb, 6, "6\n",
         "Orvinell fixture RGB\n"},
        {"softenc_orient6_portrait_thumb.jpg", frameThumbnail, 0, 90, 120, kPortraitThumb, 6, "1\n", ""},
        {"softenc_orient6_portrait_thumb.jpg", CustomEmbeddedThumbnailType(9), 0, 90, 120, kPortraitThumb, 6, "1\n",
         ""},
        // The container's thumbnail item; the index is not used for it.
        {"softenc_thumb.heic", CustomEmbeddedThumbnailType::ContainerThumbnail, 7, 32, 24, kPortraitThumb, 16, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " kind " + std::to_string(int(c.type)));
        const Written out = SaveThumbnail(FixtureBytes(c.fixture), c.type, c.frameIndex);
        ASSERT_EQ(out.code, S_OK);
        const Picture picture = Read(out.bytes, ".jpg");
        EXPECT_EQ(picture.format, "JPEG");
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        EXPECT_TRUE(Near(picture.at(c.width / 2, c.height / 2), c.colour, c.tolerance))
            << std::hex << picture.at(c.width / 2, c.height / 2);
        EXPECT_EQ(Exif(out.bytes, ".jpg", "-Orientation# -ProfileDescription"), std::string(c.orientation) + c.profile);
    }
    // The frame thumbnail is the one exiftool extracts, re-encoded.
    const auto input = FixtureBytes("software_large_thumbnail.jpg");
    const std::string extracted = TempFile(input, ".jpg").exif("-b -ThumbnailImage");
    EXPECT_LE(LargestDifference(Read(SaveThumbnail(input, frameThumbnail).bytes, ".jpg"),
                                Read({extracted.begin(), extracted.end()}, ".jpg")),
              3);
}

TEST(SoftwareThumbnail, AMissingImageFailsWithTheCodecsCode) {
    const auto jpeg = FixtureBytes("software_large_thumbnail.jpg");
    const Written preview = SaveThumbnail(jpeg, CustomEmbeddedThumbnailType::ContainerPreview);
    EXPECT_EQ(preview.code, WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_TRUE(preview.bytes.empty());
    EXPECT_EQ(SaveThumbnail(jpeg, CustomEmbeddedThumbnailType::ContainerThumbnail).code, WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_EQ(SaveThumbnail(FixtureBytes("softenc_quadrants.png"), CustomEmbeddedThumbnailType::FrameThumbnail).code,
              WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_EQ(SaveThumbnail(jpeg, CustomEmbeddedThumbnailType::FrameThumbnail, 3).code, WINCODEC_ERR_FRAMEMISSING);
}

}  // namespace
