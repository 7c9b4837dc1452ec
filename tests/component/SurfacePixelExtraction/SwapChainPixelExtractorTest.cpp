// Read-back through the extractor: colours and floats, clipped regions, the background, the
// un-premultiply step, output profiles against lcms2, the white level, and what stays cached.
#include <cmath>

#include "LcmsOutputReference.h"
#include "SurfacePixelTestSupport.h"
#include "component/Effects/GroupedEffectData.g.h"
#include "component/SurfacePixelExtraction/SwapChainPixelExtractor.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "tests/component/SoftwareImages/IccProfiles.h"

namespace {

using namespace surface_pixel_test;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using OrvinellComponent::SurfacePixelExtraction::PixelsFromSwapChainResult;
using ::Windows::Foundation::Rect;
using Extractor = OrvinellComponent::SurfacePixelExtraction::implementation::SwapChainPixelExtractor;

struct Call {
    Rect region{0, 0, 1, 1};
    bool processInScRgb = false;
    ColorManagementProfile outputProfile{nullptr};
    CanvasColorSpace outputSpace = CanvasColorSpace::Srgb;
    float whiteLevel = 1;
    bool unpremultiply = false;
    Vector4 background{0, 0, 0, 0};
    bool preferFloats = false;
};

PixelsFromSwapChainResult Extract(Extractor& extractor, const Wrapper& wrapper, const CanvasSwapChain& swapChain,
                                  const Call& c) {
    return extractor.GetPixelsFromSwapChain(wrapper, swapChain, c.region, nullptr, c.processInScRgb, c.outputProfile,
                                            c.outputSpace, c.whiteLevel, c.unpremultiply, c.background, c.preferFloats);
}

std::vector<Color> Colors(const PixelsFromSwapChainResult& result) {
    const auto colors = result.GetColorPixels();
    return {colors.begin(), colors.end()};
}

// The 2 x 1 buffer as floats in plain scRGB (empty when they are not floats).
rt::com_array<Vector4> ScRgbFloats(Extractor& extractor, const Wrapper& wrapper, const CanvasSwapChain& swapChain,
                                   float whiteLevel, bool processInScRgb) {
    Call c{{0, 0, 2, 1}};
    c.processInScRgb = processInScRgb;
    c.outputSpace = CanvasColorSpace::ScRgb;
    c.whiteLevel = whiteLevel;
    c.preferFloats = true;
    const auto result = Extract(extractor, wrapper, swapChain, c);
    if (!result || !result.HasFloatPixels()) return {};
    return result.GetFloatPixels();
}

// A 4 x 3 buffer of opaque colours, each pixel's red its column x 60 and green its row x 100.
std::vector<Color> Grid() {
    std::vector<Color> colors;
    for (std::uint8_t y = 0; y < 3; ++y)
        for (std::uint8_t x = 0; x < 4; ++x) colors.push_back({255, std::uint8_t(x * 60), std::uint8_t(y * 100), 30});
    return colors;
}

struct ExtractorTest : testing::Test {
    Wrapper wrapper = MakeWrapper();
    CanvasSwapChain grid = FilledSwapChain(wrapper, 4, 3, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(Grid()));
    rt::com_ptr<Extractor> extractor = rt::make_self<Extractor>();
};

TEST_F(ExtractorTest, ColoursAndFloatsOfAClippedRegionHandedOverOnce) {
    // Through the projected interface: the arrays cross the ABI as task memory.
    const auto projected =
        rt::as_projected<OrvinellComponent::SurfacePixelExtraction::SwapChainPixelExtractor>(extractor);
    const auto result = projected.GetPixelsFromSwapChain(wrapper, grid, {1, 1, 2, 2}, nullptr, false, nullptr,
                                                         CanvasColorSpace::Srgb, 1, false, {0, 0, 0, 0}, false);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result.HasFloatPixels());
    EXPECT_EQ(result.PixelBounds(), (Rect{0, 0, 2, 2}));
    const auto colors = Colors(result);
    ASSERT_EQ(colors.size(), 4u);
    const auto grid = Grid();
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(Near(colors[i], grid[(1 + i / 2) * 4 + 1 + i % 2])) << i << Text(colors[i]);
    EXPECT_EQ(result.GetColorPixels().size(), 0u) << "handed over once";
    EXPECT_EQ(result.GetFloatPixels().size(), 0u);

    // Clipped to the buffer: the region's part inside it, at the origin.
    const auto clipped = Extract(*extractor, wrapper, this->grid, {{-1, -1, 3, 3}});
    EXPECT_EQ(clipped.PixelBounds(), (Rect{0, 0, 2, 2}));
    const auto corner = Colors(clipped);
    ASSERT_EQ(corner.size(), 4u);
    EXPECT_TRUE(Near(corner[3], grid[5])) << Text(corner[3]);

    Call floats{{2, 0, 2, 1}};
    floats.preferFloats = true;
    const auto asFloats = Extract(*extractor, wrapper, this->grid, floats);
    EXPECT_TRUE(asFloats.HasFloatPixels());
    EXPECT_EQ(asFloats.GetColorPixels().size(), 0u);
    const auto values = asFloats.GetFloatPixels();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[1].X, 180 / 255.0f, 1e-3);
    EXPECT_NEAR(values[1].Z, 30 / 255.0f, 1e-3);
    EXPECT_EQ(values[1].W, 1.0f);
    EXPECT_EQ(asFloats.GetFloatPixels().size(), 0u);
}

TEST_F(ExtractorTest, HalfFloatBufferReadBackAsFloatsInScRgb) {
    // binary16 bits and their values by the IEEE formula, over the range and beyond 1.
    const std::uint16_t halves[] = {0x3C00, 0x3800, 0x3555, 0x4000, 0x2E66, 0x0000, 0x3A00, 0x3C00};
    const float values[] = {1.0f, 0.5f, 0.333251953125f, 2.0f, 0.0999755859375f, 0.0f, 0.75f, 1.0f};
    std::vector<std::uint8_t> bytes(sizeof halves);
    std::memcpy(bytes.data(), halves, sizeof halves);
    const auto swapChain = FilledSwapChain(wrapper, 2, 1, DirectXPixelFormat::R16G16B16A16Float, bytes);
    const auto pixels = ScRgbFloats(*extractor, wrapper, swapChain, 1, true);
    ASSERT_EQ(pixels.size(), 2u);
    const float* got = &pixels[0].X;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], values[i], 1e-6) << i;
}

TEST_F(ExtractorTest, ScRgbBufferProcessedInSrgbIsConvertedOnce) {
    // Linear 0.5 and 0.2 read back in sRGB: 188 and 124 by the sRGB formula, with or without a
    // background before (a new record and one the background branch has used).
    const std::vector<Vector4> pixels = {{0.5f, 0.2f, 0, 1}};
    const auto swapChain = FilledSwapChain(wrapper, 1, 1, DirectXPixelFormat::R32G32B32A32Float, Floats(pixels));
    Call plain;
    Call over = plain;
    over.background = {1, 1, 1, 1};
    for (const Call* c : {&plain, &over, &plain}) {
        const auto got = Colors(Extract(*extractor, wrapper, swapChain, *c));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(Near(got[0], {255, 188, 124, 0}, 1)) << Text(got[0]);
    }
}

TEST_F(ExtractorTest, BackgroundUnderTheImageAndUnpremultipliedOutput) {
    // Red 100 at alpha 128, premultiplied.
    const auto swapChain = FilledSwapChain(wrapper, 1, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, {0, 0, 100, 128});
    Call plain;
    EXPECT_TRUE(Near(Colors(Extract(*extractor, wrapper, swapChain, plain))[0], {128, 100, 0, 0}, 1));

    Call over = plain;
    over.background = {0, 0, 1, 1};  // opaque blue: src + (1 - a) bg
    const auto composited = Colors(Extract(*extractor, wrapper, swapChain, over))[0];
    EXPECT_TRUE(Near(composited, {255, 100, 0, 127}, 1)) << Text(composited);

    Call straight = plain;
    straight.unpremultiply = true;  // 100 / (128 / 255)
    const auto unpremultiplied = Colors(Extract(*extractor, wrapper, swapChain, straight))[0];
    EXPECT_TRUE(Near(unpremultiplied, {128, 199, 0, 0}, 1)) << Text(unpremultiplied);
    EXPECT_TRUE(Near(Colors(Extract(*extractor, wrapper, swapChain, plain))[0], {128, 100, 0, 0}, 1))
        << "the un-premultiply step leaves with the request";
}

TEST_F(ExtractorTest, OutputProfileAgainstLcms) {
    const std::vector<Color> colors = {
        {255, 200, 100, 50}, {255, 30, 160, 220}, {255, 255, 255, 255}, {255, 90, 90, 90}};
    const auto swapChain = FilledSwapChain(wrapper, 4, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(colors));
    const auto icc = AdobeRgbIccProfile();
    Call c{{0, 0, 4, 1}};
    c.outputProfile = ColorManagementProfile::CreateCustom(icc);
    c.outputSpace = CanvasColorSpace::Custom;
    const auto got = Colors(Extract(*extractor, wrapper, swapChain, c));
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const auto want = SrgbThroughToProfile(icc, {colors[i].R, colors[i].G, colors[i].B});
        EXPECT_TRUE(Near(got[i], {255, want[0], want[1], want[2]}, 1)) << i << Text(got[i]);
    }
}

TEST_F(ExtractorTest, WhiteLevelScalesAfterTheConversionIntoScRgbElseBeforeIt) {
    const std::vector<Color> colors = {{255, 255, 128, 0}, {255, 60, 200, 20}};
    const auto swapChain = FilledSwapChain(wrapper, 2, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(colors));
    auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };

    // Into plain scRGB the factor scales linear light, after the conversion.
    const auto pixels = ScRgbFloats(*extractor, wrapper, swapChain, 2.5f, false);
    ASSERT_EQ(pixels.size(), 2u);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        EXPECT_NEAR(pixels[i].X, 2.5 * decode(colors[i].R / 255.0), 2e-3) << i;
        EXPECT_NEAR(pixels[i].Y, 2.5 * decode(colors[i].G / 255.0), 2e-3) << i;
        EXPECT_NEAR(pixels[i].Z, 2.5 * decode(colors[i].B / 255.0), 2e-3) << i;
        EXPECT_NEAR(pixels[i].W, 1.0, 1e-6) << i;
    }

    // sRGB to sRGB converts nothing: the factor meets the stored values before it.
    Call stored{{0, 0, 2, 1}};
    stored.whiteLevel = 0.5f;
    const auto got = Colors(Extract(*extractor, wrapper, swapChain, stored));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(Near(got[0], {255, 128, 64, 0}, 1)) << Text(got[0]);
    EXPECT_TRUE(Near(got[1], {255, 30, 100, 10}, 1)) << Text(got[1]);
}

TEST_F(ExtractorTest, StagesAndTheirListKeptWhileUnchanged) {
    auto listOf = [&] { return extractor->InspectCache().groupedEffect.EffectList(); };
    Call c;
    (void)Extract(*extractor, wrapper, grid, c);
    ASSERT_TRUE(listOf());
    EXPECT_EQ(listOf().Size(), 1u) << "the output conversion alone";
    const auto id = extractor->InspectCache().groupedEffect.EffectListInstanceId();
    (void)Extract(*extractor, wrapper, grid, c);
    EXPECT_EQ(extractor->InspectCache().groupedEffect.EffectListInstanceId(), id) << "the same list kept";

    c.background = {1, 1, 1, 0.5f};
    (void)Extract(*extractor, wrapper, grid, c);
    EXPECT_EQ(listOf().Size(), 4u) << "into the working space, background, back, output";
    EXPECT_NE(extractor->InspectCache().groupedEffect.EffectListInstanceId(), id);

    const auto half =
        FilledSwapChain(wrapper, 1, 1, DirectXPixelFormat::R16G16B16A16Float, std::vector<std::uint8_t>(8));
    c.background = {0, 0, 0, 0};
    (void)Extract(*extractor, wrapper, half, c);
    EXPECT_EQ(listOf().Size(), 2u) << "scRGB buffer, sRGB processing: back to sRGB, then the output";
    c.processInScRgb = true;
    (void)Extract(*extractor, wrapper, half, c);
    EXPECT_EQ(listOf().Size(), 1u);
}

TEST_F(ExtractorTest, NullOrMismatchedDevicesAndRegionsOutsideGiveNull) {
    const Call c;
    EXPECT_FALSE(Extract(*extractor, nullptr, grid, c));
    EXPECT_FALSE(Extract(*extractor, wrapper, nullptr, c));
    EXPECT_FALSE(
        Extract(*extractor, rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(nullptr), grid, c));
    EXPECT_FALSE(Extract(*extractor, MakeWrapper(), grid, c)) << "a swap chain of another device";
    EXPECT_FALSE(Extract(*extractor, wrapper, grid, {{10, 10, 2, 2}})) << "outside the buffer";
    EXPECT_TRUE(Extract(*extractor, wrapper, grid, c)) << "and it still works";
}

TEST(Extractor, FloatsAskedOfADeviceWithoutThemGiveColours) {
    auto profile = graphics::DefaultDeviceProfile();
    profile.pixelFormats.erase(2);
    const auto wrapper = MakeWrapper(profile);
    const auto swapChain = FilledSwapChain(wrapper, 1, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, {1, 2, 3, 255});
    auto extractor = rt::make_self<Extractor>();
    Call c;
    c.preferFloats = true;
    const auto result = Extract(*extractor, wrapper, swapChain, c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result.HasFloatPixels());
    EXPECT_TRUE(Near(Colors(result)[0], {255, 3, 2, 1}, 1));
}

// ---- What stays cached ----------------------------------------------------------------------

int CachedCount(const Extractor& extractor) {
    const auto cache = extractor.InspectCache();
    return int(bool(cache.sourceCopy.bitmap)) + int(bool(cache.renderTarget.bitmap)) +
           int(bool(cache.readableCopy.bitmap));
}

TEST_F(ExtractorTest, TheLimitDecidesWhichBitmapsStay) {
    EXPECT_EQ(extractor->MaxCachedPixelCount(), 0x40000u);
    struct Case {
        std::uint64_t limit;
        int kept;
    } const cases[] = {{0x40000, 3}, {4, 3}, {3, 0}, {0, 0}};  // the region is 2 x 2
    for (const auto& c : cases) {
        auto fresh = rt::make_self<Extractor>();
        fresh->MaxCachedPixelCount(c.limit);
        ASSERT_TRUE(Extract(*fresh, wrapper, grid, {{0, 0, 2, 2}})) << c.limit;
        EXPECT_EQ(CachedCount(*fresh), c.kept) << c.limit;
    }

    // Cached bitmaps are reused for a smaller region.
    (void)Extract(*extractor, wrapper, grid, {{0, 0, 3, 3}});
    const auto before = extractor->InspectCache();
    ASSERT_EQ(CachedCount(*extractor), 3);
    (void)Extract(*extractor, wrapper, grid, {{1, 1, 1, 1}});
    const auto after = extractor->InspectCache();
    EXPECT_EQ(after.sourceCopy.bitmap, before.sourceCopy.bitmap);
    EXPECT_EQ(after.renderTarget.bitmap, before.renderTarget.bitmap);
    EXPECT_EQ(after.readableCopy.bitmap, before.readableCopy.bitmap);

    // A higher limit and a limit of 0 close nothing at once; a non-zero one below 9 closes all.
    extractor->MaxCachedPixelCount(100);
    extractor->MaxCachedPixelCount(0);
    EXPECT_EQ(CachedCount(*extractor), 3);
    extractor->MaxCachedPixelCount(8);
    EXPECT_EQ(CachedCount(*extractor), 0);
    for (const auto* record : {&before.sourceCopy, &before.renderTarget, &before.readableCopy})
        EXPECT_EQ(CodeOf([&] { record->bitmap.SizeInPixels(); }), RO_E_CLOSED);
}

TEST_F(ExtractorTest, ClearCachedResourcesClosesEverything) {
    ASSERT_TRUE(Extract(*extractor, wrapper, grid, {{0, 0, 2, 2}}));
    const auto cache = extractor->InspectCache();
    extractor->ClearCachedResources();
    EXPECT_EQ(CachedCount(*extractor), 0);
    EXPECT_FALSE(extractor->InspectCache().groupedEffect);
    for (const auto* record : {&cache.sourceCopy, &cache.renderTarget, &cache.readableCopy})
        EXPECT_EQ(CodeOf([&] { record->bitmap.SizeInPixels(); }), RO_E_CLOSED);
    const auto again = Extract(*extractor, wrapper, grid, {{0, 0, 1, 1}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(Near(Colors(again)[0], Grid()[0]));
}

}  // namespace
