// CommonImageMetadata as an application reaches it: through the library's exported factory, over
// files whose facts exiftool and ImageMagick wrote (tools/fixtures/make_metadata_reading_fixtures.sh).
#include "tests/support/ComponentLibrary.h"

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/ImageMetadata/CommonImageMetadata.g.h"

namespace {

using OrvinellComponent::ImageMetadata::CommonImageMetadata;
using OrvinellComponent::ImageMetadata::ICommonImageMetadataStatics;

// Both helpers are static because the fixture keeps nothing between calls: Statics fetches the
// factory afresh, and Load builds a new stream over the fixture's bytes for each read.
class CommonImageMetadataEntryPoint : public ComponentLibrary {
protected:
    static ICommonImageMetadataStatics Statics() {
        return Factory(u"OrvinellComponent.ImageMetadata.CommonImageMetadata").as<ICommonImageMetadataStatics>();
    }
    static CommonImageMetadata Load(const char* fixture, std::uint32_t frame, bool containerSize, bool readDpi) {
        return AwaitResult(Statics().LoadFromImageStreamAsync(
            wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)), frame, containerSize, readDpi));
    }
};

// Equality is defaulted, so the doubles are compared exactly; the expected resolutions are whole
// numbers. The stream operator lets gtest print both records when they differ.
struct Facts {
    std::uint32_t width, height, orientation;
    double dpiX, dpiY;
    friend bool operator==(const Facts&, const Facts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Facts& f) {
        return out << f.width << "x" << f.height << " o" << f.orientation << " " << f.dpiX << "x" << f.dpiY;
    }
};

Facts FactsOf(const CommonImageMetadata& m) { return {m.Width(), m.Height(), m.Orientation(), m.DpiX(), m.DpiY()}; }

TEST_F(CommonImageMetadataEntryPoint, FactsOfFramesAndContainers) {
    struct Case {
        const char* fixture;
        bool containerSize, readDpi;
        Facts expected;
    };
    // The rotated JPEG keeps its stored 12x8 although its orientation is 6, so width and height
    // are not swapped. Its resolution is 300x150 when asked for and 0x0 when not. The GIF gives
    // its 500x400 screen or the 100x80 of frame 0, depending on containerSize. Orientation 9 lies
    // outside EXIF's 1 to 8 and reads as 0, the same as no orientation.
    const Case cases[] = {
        {"metaread_dpi_rotated.jpg", false, true, {12, 8, 6, 300, 150}},
        {"metaread_dpi_rotated.jpg", true, false, {12, 8, 6, 0, 0}},  // no container size but a GIF's
        {"metaread_screen.gif", true, false, {500, 400, 0, 0, 0}},
        {"metaread_screen.gif", false, false, {100, 80, 0, 0, 0}},
        {"metaread_orientation9.jpg", false, false, {12, 8, 0, 0, 0}},
        {"meta_photo.png", false, false, {16, 12, 1, 0, 0}},
        {"metaread_two_authors.png", true, false, {8, 6, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FactsOf(Load(c.fixture, 0, c.containerSize, c.readDpi)), c.expected) << c.fixture;
}

TEST_F(CommonImageMetadataEntryPoint, FailuresAndTheEmptyRecord) {
    const auto record =
        Factory(u"OrvinellComponent.ImageMetadata.CommonImageMetadata").ActivateInstance().as<CommonImageMetadata>();
    EXPECT_EQ(FactsOf(record), (Facts{0, 0, 0, 0, 0}));
    record.Orientation(42);  // stored unchecked
    record.DpiX(-1);
    EXPECT_EQ(FactsOf(record), (Facts{0, 0, 42, -1, 0}));

    // Frame indexes start at 0, so 1 is already past this GIF's last frame.
    EXPECT_EQ(CodeOf([&] { (void)Load("metaread_screen.gif", 1, false, false); }), WINCODEC_ERR_FRAMEMISSING);
    // The call and the wait both sit inside the lambda, so the check holds whether the null stream
    // is refused at once or through the operation.
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(Statics().LoadFromImageStreamAsync(nullptr, 0, false, false)); }),
              E_INVALIDARG);
    // Sixty-four equal bytes match no image signature, so WIC finds no decoder for them.
    const std::vector<std::uint8_t> noImage(64, 0x5a);
    EXPECT_EQ(CodeOf([&] {
                  (void)AwaitResult(
                      Statics().LoadFromImageStreamAsync(wic_support::RandomAccessStreamOver(noImage), 0, false, true));
              }),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

}  // namespace
