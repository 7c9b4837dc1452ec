// The export transform of mirror, turn and scale, the quarter-turn test, and the source a
// rendering writer loads: GIF frames composed as ImageMagick coalesces them, in any export order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "ExportFrameTestSupport.h"
#include "component/Core/GeometryHelpers.h"
#include "component/ImageEncoding/ExportGeometry.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"

namespace {

using namespace export_frame;
using OrvinellComponent::Core::implementation::WinrtHelpersImpl::TransformRectBounds;
using OrvinellComponent::ImageEncoding::CustomExportFlip;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Matrix3x2;
using ::Windows::Foundation::Numerics::Vector2;

std::string Show(const Matrix3x2& m) {
    char text[160];
    std::snprintf(text, sizeof text, "{%.9g %.9g %.9g %.9g %.9g %.9g}", m.M11, m.M12, m.M21, m.M22, m.M31, m.M32);
    return text;
}

Matrix3x2 TransformOf(std::int32_t flip, double rotation, Vector2 scale) {
    const auto options = FrameOptions();
    options.Flip(static_cast<CustomExportFlip>(flip));
    options.Rotation(rotation);
    options.Scale(scale);
    return Impl::BuildExportTransformMatrix(options);
}

TEST(ExportTransform, MirrorThenTurnThenScaleAboutTheOrigin) {
    const float c30 = std::cos(static_cast<float>(30.0 / 180.0 * 3.14159265358979323846));
    const float s30 = std::sin(static_cast<float>(30.0 / 180.0 * 3.14159265358979323846));
    struct Case {
        std::int32_t flip;
        double rotation;
        Vector2 scale;
        Matrix3x2 expected;
    } cases[] = {
        {0, 0, {1, 1}, {1, 0, 0, 1, 0, 0}},
        {1, 0, {1, 1}, {-1, 0, 0, 1, 0, 0}},
        {2, 0, {1, 1}, {1, 0, 0, -1, 0, 0}},
        {3, 0, {1, 1}, {1, 0, 0, 1, 0, 0}},  // not a mirror
        {-1, 0, {1, 1}, {1, 0, 0, 1, 0, 0}},
        // (x, y) to (-y, x): clockwise on a y-down screen.
        {0, 90, {1, 1}, {0, 1, -1, 0, 0, 0}},
        {0, 180, {1, 1}, {-1, 0, 0, -1, 0, 0}},
        {0, 270, {1, 1}, {0, -1, 1, 0, 0, 0}},
        {0, -90, {1, 1}, {0, -1, 1, 0, 0, 0}},
        {0, 450, {1, 1}, {0, 1, -1, 0, 0, 0}},
        {0, 360, {1, 1}, {1, 0, 0, 1, 0, 0}},
        // Within 0.001 degree the entries snap, though the quarter-turn test is stricter.
        {0, 90.00002, {1, 1}, {0, 1, -1, 0, 0, 0}},
        {0, 89.9995, {1, 1}, {0, 1, -1, 0, 0, 0}},
        {0, 359.9995, {1, 1}, {1, 0, 0, 1, 0, 0}},
        {0, 30, {1, 1}, {c30, s30, -s30, c30, 0, 0}},
        // The mirror comes first: flipped, then turned.
        {1, 90, {1, 1}, {0, -1, -1, 0, 0, 0}},
        {2, 90, {1, 1}, {0, 1, 1, 0, 0, 0}},
        // The scale acts along the turned picture's axes.
        {0, 90, {2, 3}, {0, 3, -2, 0, 0, 0}},
        {1, 0, {2, 3}, {-2, 0, 0, 3, 0, 0}},
        {0, 0, {1, 1.0000001f}, {1, 0, 0, 1.0000001f, 0, 0}},
        {0, 0, {0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Matrix3x2 m = TransformOf(c.flip, c.rotation, c.scale);
        EXPECT_TRUE(m.M11 == c.expected.M11 && m.M12 == c.expected.M12 && m.M21 == c.expected.M21 &&
                    m.M22 == c.expected.M22 && m.M31 == 0 && m.M32 == 0)
            << "flip " << c.flip << " rotation " << c.rotation << " scale " << c.scale.X << "," << c.scale.Y << ": "
            << Show(m) << " instead of " << Show(c.expected);
    }
    EXPECT_NE(TransformOf(0, 90.0015, {1, 1}).M11, 0.0f) << "more than 0.001 degree off is a general turn";
    EXPECT_TRUE(std::isnan(TransformOf(0, std::numeric_limits<double>::quiet_NaN(), {1, 1}).M11));
}

TEST(ExportTransform, ATurnedAndScaledFrameHasTheBoundsOfItsCorners) {
    // 100 x 50 turned by 90 and scaled by (2, 1): 100 x 100, left of the origin.
    const Rect bounds = TransformRectBounds({0, 0, 100, 50}, TransformOf(0, 90, {2, 1}));
    EXPECT_EQ(bounds.X, -100);
    EXPECT_EQ(bounds.Y, 0);
    EXPECT_EQ(bounds.Width, 100);
    EXPECT_EQ(bounds.Height, 100);
}

TEST(ExportTransform, QuarterTurnsWithinATenThousandthOfADegree) {
    struct Case {
        double degrees;
        std::int32_t turns;
    } cases[] = {{0, 0},
                 {90, 1},
                 {180, 2},
                 {270, 3},
                 {360, 0},
                 {-90, 3},
                 {-270, 1},
                 {450, 1},
                 {-450, 3},
                 {720, 0},
                 {89.999991, 1},
                 {90.000009, 1},
                 {90.00002, 0},
                 {269.99998, 0},
                 {359.999999, 0},
                 {45, 0},
                 {1e300, 0},
                 {-1e-12, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(Impl::RotationDegreesToQuarterTurns(c.degrees), c.turns) << c.degrees;
}

// Frames exported in order draw each over the carried canvas; after a gap, or for a lone frame,
// the composition starts again from an earlier frame. Either way each is ImageMagick's frame.
TEST(ExportGifComposition, EveryExportOrderGivesTheCoalescedFrames) {
    struct Order {
        const char* name;
        std::vector<UINT> frames;
    } orders[] = {{"gif_composition_2_3_1", {0, 1, 2, 3, 4}}, {"gif_composition_2_3_1", {3}},
                  {"gif_composition_2_3_1", {0, 2, 3}},       {"gif_composition_holes", {0, 1, 2, 3, 4}},
                  {"gif_composition_holes", {1, 4}},          {"gif_composition_1_2_3", {4}}};
    for (const auto& order : orders) {
        const std::string name = order.name;
        ExportFrame first((name + ".gif").c_str(), GUID_ContainerFormatPng);
        const auto expected = CoalescedFrames(first.factory.get(), name);
        Impl::ImageEncodingInternalState carried = *first.state;
        carried.GifLogicalScreenWidth = 40;
        carried.GifLogicalScreenHeight = 30;
        for (UINT index : order.frames) {
            SCOPED_TRACE(name + " frame " + std::to_string(index));
            ExportFrame e((name + ".gif").c_str(), GUID_ContainerFormatPng, index);
            *e.state = carried;
            e.state->CurrentFrameIndex = index;
            const auto source = Impl::PrepareImageFrameBitmapSourceForProcessing(e.factory, e.decoder, e.input, e.frame,
                                                                                 e.state, e.frameState);
            ASSERT_TRUE(source);
            EXPECT_EQ(PbgraOf(e.factory.get(), source.get()), expected.at(index));
            EXPECT_TRUE(e.state->GifComposition.valid);
            EXPECT_EQ(e.state->GifComposition.frameIndex, index);
            EXPECT_FALSE(e.state->GifComposition.composedFrame) << "the writer holds the frame, not the state";
            carried = *e.state;
        }
    }
}

TEST(ExportGifComposition, RawFramesAndOtherContainersAreHandedOnAsDecoded) {
    struct Case {
        const char* fixture;
        UINT index;
        bool keepRaw;
    } cases[] = {{"gif_composition_2_3_1.gif", 2, true}, {"png_rgb8.png", 0, false}};
    for (const auto& c : cases) {
        ExportFrame e(c.fixture, GUID_ContainerFormatPng, c.index);
        e.state->KeepRawGifFrames = c.keepRaw;
        const auto source = Impl::PrepareImageFrameBitmapSourceForProcessing(e.factory, e.decoder, e.input, e.frame,
                                                                             e.state, e.frameState);
        EXPECT_EQ(source.get(), static_cast<IWICBitmapSource*>(e.input.get())) << c.fixture;
        EXPECT_FALSE(e.state->GifComposition.valid) << c.fixture;
    }
}

// A processed GIF frame covers the screen from its origin: the placement copied from the input
// frame (here frame 2's restore-to-previous at +20+10) is overwritten.
TEST(ExportGifComposition, ProcessedGifFramesArePlacedAtTheOriginWithTheirDisposal) {
    if (!HaveTools()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* fixture;
        UINT index;
        std::uint8_t disposal;
        const char* identified;  // dispose method and page offsets
    } cases[] = {{"png_rgb8.png", 0, 1, "None+0+0"},
                 {"png_rgb8.png", 0, 2, "Background+0+0"},
                 {"gif_composition_2_3_1.gif", 2, 2, "Background+0+0"}};
    for (const auto& c : cases) {
        ExportFrame e(c.fixture, GUID_ContainerFormatGif, c.index);
        e.frameState->GifDisposalMethod = c.disposal;
        e.state->GifLogicalScreenWidth = 40;
        e.state->GifLogicalScreenHeight = 30;
        if (e.state->IsInputGif)
            OrvinellComponent::ImageInfoReadWriteCore::SetGifComposableFrameProperties(
                e.frame.get(), OrvinellComponent::ImageDecodingCore::GetGifComposableFrameProperties(e.input.get()));
        const auto source = Impl::PrepareImageFrameBitmapSourceForProcessing(e.factory, e.decoder, e.input, e.frame,
                                                                             e.state, e.frameState);
        e.Commit(source.get());
        EXPECT_EQ(e.Identify("%D%X%Y"), c.identified) << c.fixture;
    }
}

}  // namespace
