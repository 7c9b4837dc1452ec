// The effects that lay a colour layer of their own under or over the image: AddBackgroundColor,
// the blend modes with BlendWithColor, and Colorize. Pixels are held to the Direct2D and W3C
// compositing formulas, worked out here in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/AddBackgroundColorEffectData.h"
#include "component/Effects/BuiltIn/AddBackgroundColorEffectRealizer.h"
#include "component/Effects/BuiltIn/BlendWithColorEffectData.h"
#include "component/Effects/BuiltIn/BlendWithColorEffectRealizer.h"
#include "component/Effects/BuiltIn/ColorizeEffectData.h"
#include "component/Effects/BuiltIn/ColorizeEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using BuiltIn::EffectBlendMode;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasComposite;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffect;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorSourceEffect;
using ::Microsoft::Graphics::Canvas::Effects::CompositeEffect;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Windows::Foundation::Numerics::Vector4;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

::Windows::Foundation::IReference<CanvasColorSpace> Boxed(CanvasColorSpace space) {
    return graphics::ToReference(std::optional(space));
}

bool Same(const rt::IUnknown& a, const rt::IUnknown& b) { return a == b; }

void ExpectColor(const Vector4& c, const Vector4& expected) {
    EXPECT_FLOAT_EQ(c.X, expected.X);
    EXPECT_FLOAT_EQ(c.Y, expected.Y);
    EXPECT_FLOAT_EQ(c.Z, expected.Z);
    EXPECT_FLOAT_EQ(c.W, expected.W);
}

void ExpectPixel(const Pixel& p, double r, double g, double b, double a, double tolerance = 1e-5) {
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
    EXPECT_NEAR(p.a, a, tolerance);
}

// The opacity of a colour layer, through `set` and `realize`: an OpacityEffect between the
// layer's crop and the blend below 1 (clamped to [0, 1]); at 1 or more, or NaN, none, with an
// effect made before kept, detached.
void ExpectLayerOpacity(const std::function<void(double)>& set, const std::function<void()>& realize,
                        OrvinellComponent::ImageProcessingCore::OutputSlot<OpacityEffect>& slot,
                        const BlendEffect& blend, const CropEffect& crop) {
    struct Case {
        double given;
        bool inserted;
        float written;
    } const cases[] = {{0.3, true, 0.3f}, {1, false, 0}, {7, false, 0}, {kNaN, false, 0}, {-2, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        set(c.given);
        realize();
        const auto opacity = Held(slot);
        if (c.inserted) {
            EXPECT_EQ(opacity.Opacity(), c.written);
            EXPECT_TRUE(Same(opacity.Source(), crop));
            EXPECT_TRUE(Same(blend.Foreground(), opacity));
        } else {
            EXPECT_TRUE(Same(blend.Foreground(), crop));
            if (opacity) {
                EXPECT_FALSE(opacity.Source()) << "kept, detached";
            }
        }
    }
}

// ---- Reference blend functions (straight colour, both layers opaque) ------------------------

struct Rgb {
    double r, g, b;
};

double Lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
Rgb ClipColor(Rgb c) {
    const double l = Lum(c), n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    const auto fix = [&](double v) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {fix(c.r), fix(c.g), fix(c.b)};
}
Rgb SetLum(Rgb c, double l) {
    const double d = l - Lum(c);
    return ClipColor({c.r + d, c.g + d, c.b + d});
}
double Sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb SetSat(Rgb c, double s) {
    double* v[] = {&c.r, &c.g, &c.b};
    std::sort(std::begin(v), std::end(v), [](double* a, double* b) { return *a < *b; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}

double Screen(double f, double b) { return f + b - f * b; }
double ColorBurn(double f, double b) { return b >= 1 ? 1 : f <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / f); }
double ColorDodge(double f, double b) { return b <= 0 ? 0 : f >= 1 ? 1 : std::min(1.0, b / (1 - f)); }
double HardLight(double f, double b) { return f <= 0.5 ? 2 * f * b : Screen(2 * f - 1, b); }

// f over b in mode m, per channel or on the whole colour.
Rgb Blended(std::int32_t m, Rgb f, Rgb b) {
    const auto each = [&](double (*op)(double, double)) { return Rgb{op(f.r, b.r), op(f.g, b.g), op(f.b, b.b)}; };
    switch (m) {
        case 0: return each([](double f, double b) { return f * b; });
        case 2: return each([](double f, double b) { return std::min(f, b); });
        case 3: return each([](double f, double b) { return std::max(f, b); });
        case 4: return f;  // an opaque foreground always wins the dissolve
        case 5: return each(ColorBurn);
        case 6: return each([](double f, double b) { return std::max(f + b - 1, 0.0); });
        case 7: return Lum(f) < Lum(b) ? f : b;
        case 8: return Lum(f) > Lum(b) ? f : b;
        case 9: return each(ColorDodge);
        case 10: return each([](double f, double b) { return std::min(f + b, 1.0); });
        case 11: return each([](double f, double b) { return HardLight(b, f); });
        case 12:
            return each([](double f, double b) {
                return f <= 0.5 ? 2 * f * b + b * b * (1 - 2 * f) : 2 * b * (1 - f) + std::sqrt(b) * (2 * f - 1);
            });
        case 13: return each(HardLight);
        case 14:
            return each([](double f, double b) { return f <= 0.5 ? ColorBurn(2 * f, b) : ColorDodge(2 * f - 1, b); });
        case 15: return each([](double f, double b) { return std::clamp(b + 2 * f - 1, 0.0, 1.0); });
        case 16: return each([](double f, double b) { return f <= 0.5 ? std::min(b, 2 * f) : std::max(b, 2 * f - 1); });
        case 17: return each([](double f, double b) { return f + b >= 1 ? 1.0 : 0.0; });
        case 18: return each([](double f, double b) { return std::fabs(f - b); });
        case 19: return each([](double f, double b) { return f + b - 2 * f * b; });
        case 20: return SetLum(SetSat(f, Sat(b)), Lum(b));
        case 21: return SetLum(SetSat(b, Sat(f)), Lum(b));
        case 22: return SetLum(f, Lum(b));
        case 23: return SetLum(b, Lum(f));
        case 24: return each([](double f, double b) { return std::max(b - f, 0.0); });
        case 25: return each([](double f, double b) { return std::min(b / f, 1.0); });
        default: return each(Screen);  // 1 and every value outside the table
    }
}

// ---- The mapping and the blend step -------------------------------------------------------

TEST(BlendModes, MapToTheWin2DBlendOrComposite) {
    struct Case {
        std::int32_t value;
        Impl::Win2DBlendMode mapped;
    } const cases[] = {
        {0, {false, BlendEffectMode::Multiply}},
        {1, {false, BlendEffectMode::Screen}},
        {2, {false, BlendEffectMode::Darken}},
        {12, {false, BlendEffectMode::SoftLight}},
        {25, {false, BlendEffectMode::Division}},
        {26, {true, BlendEffectMode::Screen, CanvasComposite::SourceOver}},
        {27, {true, BlendEffectMode::Screen, CanvasComposite::SourceIn}},
        {28, {true, BlendEffectMode::Screen, CanvasComposite::SourceOut}},
        {29, {true, BlendEffectMode::Screen, CanvasComposite::Add}},
        {30, {false, BlendEffectMode::Screen}},
        {1000, {false, BlendEffectMode::Screen}},
        {-1, {false, BlendEffectMode::Screen}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Impl::MapBlendModeToWin2D(EffectBlendMode(c.value)), c.mapped);
    }
}

using ColorLayerEffectsTest = BuiltInRealizerTest;

TEST_F(ColorLayerEffectsTest, EveryBlendModeOverTwoColorsFollowsItsFormula) {
    // The colour is the upper layer over two opaque image pixels; the colour space is left out so
    // the colour reaches the blend as given.
    const Rgb color{0.8, 0.3, 0.6};
    const std::vector<Pixel> image = {{0.25f, 0.6f, 0.9f, 1}, {0.7f, 0.1f, 0.5f, 1}};
    const auto data = rt::make<Impl::BlendWithColorEffectData>().as<BuiltIn::BlendWithColorEffectData>();
    data.Color({0.8f, 0.3f, 0.6f, 1});
    data.ColorColorSpace(nullptr);
    const auto made = rt::make_self<Impl::BlendWithColorEffectRealizer>();
    const auto source = Row(image);
    for (std::int32_t mode = 0; mode <= 25; ++mode) {
        SCOPED_TRACE(mode);
        data.BlendMode(EffectBlendMode(mode));
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), source), 2);
        for (std::size_t i = 0; i < image.size(); ++i) {
            const Rgb expected = Blended(mode, color, {image[i].r, image[i].g, image[i].b});
            ExpectPixel(drawn[i], expected.r, expected.g, expected.b, 1);
        }
    }

    // Translucent layers: Direct2D's basic blend, colour F (1 - aB) + B (1 - aF) + aF aB f.
    data.BlendMode(EffectBlendMode::Multiply);
    data.Color({0.8f, 0.3f, 0.6f, 0.5f});
    const Pixel b{0.1f, 0.2f, 0.3f, 0.4f};  // premultiplied
    auto p = Drawn(Apply(*made, data.as<IEffectData>(), Row({b})), 1)[0];
    const double aF = 0.5, aB = 0.4;
    const auto basic = [&](double f, double bp) { return f * aF * (1 - aB) + bp * (1 - aF) + aF * aB * f * (bp / aB); };
    ExpectPixel(p, basic(0.8, 0.1), basic(0.3, 0.2), basic(0.6, 0.3), aF + aB - aF * aB);

    // The composites (Porter-Duff): the image first, the colour second, over a partly covered
    // pixel.
    data.Color({0.8f, 0.3f, 0.6f, 1});
    struct Composite {
        EffectBlendMode mode;
        double colorWeight, imageWeight;  // of the premultiplied layers
    } const composites[] = {{EffectBlendMode::SourceOver, 1, 0},
                            {EffectBlendMode::SourceIn, 0.4, 0},
                            {EffectBlendMode::SourceOut, 0.6, 0},
                            {EffectBlendMode::Add, 1, 1}};
    const Pixel half{0.05f, 0.1f, 0.15f, 0.4f};
    for (const auto& c : composites) {
        SCOPED_TRACE(int(c.mode));
        data.BlendMode(c.mode);
        const auto output = Apply(*made, data.as<IEffectData>(), Row({half}));
        EXPECT_TRUE(output.try_as<CompositeEffect>());
        p = Drawn(output, 1)[0];
        const auto mix = [&](double f, double image) { return c.colorWeight * f + c.imageWeight * image; };
        ExpectPixel(p, mix(0.8, 0.05), mix(0.3, 0.1), mix(0.6, 0.15), mix(1, 0.4));  // unclamped in float
    }
}

// ---- AddBackgroundColor -------------------------------------------------------------------

TEST_F(ColorLayerEffectsTest, AddBackgroundColorPutsAFloodUnderTheImageInsideItsBounds) {
    const auto data = rt::make<Impl::AddBackgroundColorEffectData>().as<BuiltIn::AddBackgroundColorEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::AddBackgroundColorEffectRealizer>();
    const auto source = Row({{0.2f, 0.4f, 0.6f, 1}, {0, 0, 0, 0}, {0.25f, 0.1f, 0, 0.5f}});

    // The default: opaque black under the image, nothing beyond its bounds.
    const auto output = Apply(*made, record, source);
    auto p = Drawn(output, 4);
    ExpectPixel(p[0], 0.2, 0.4, 0.6, 1);
    ExpectPixel(p[1], 0, 0, 0, 1);
    ExpectPixel(p[2], 0.25, 0.1, 0, 1);
    ExpectPixel(p[3], 0, 0, 0, 0);
    const auto composite = output.as<CompositeEffect>();
    EXPECT_EQ(composite.Mode(), CanvasComposite::SourceOver);
    ASSERT_EQ(composite.Sources().Size(), 2u);
    EXPECT_TRUE(Same(composite.Sources().GetAt(1), source)) << "the image is drawn over the colour";
    const auto crop = Held(made->Layer().Crop());
    EXPECT_TRUE(Same(composite.Sources().GetAt(0), crop));
    EXPECT_EQ(crop.BorderMode(), EffectBorderMode::Hard);
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 3, 1}));

    // The flood colour: premultiplied while translucent, as given otherwise.
    struct Case {
        Vector4 color, flood;
    } const cases[] = {{{1, 0, 0, 0.5f}, {0.5f, 0, 0, 0.5f}},
                       {{0.2f, 0.4f, 0.6f, 1}, {0.2f, 0.4f, 0.6f, 1}},
                       {{0.2f, 0.4f, 0.6f, 3}, {0.2f, 0.4f, 0.6f, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.color.W);
        data.Color(c.color);
        EXPECT_EQ(Apply(*made, record, source), output);
        ExpectColor(Held(made->Layer().Flood()).ColorHdr(), c.flood);
    }
    // A NaN alpha premultiplies nothing (the renderer refuses to be given a NaN).
    const Vector4 unknown = Impl::PremultipliedBelowOne({0.2f, 0.4f, 0.6f, kNaNf});
    EXPECT_EQ(unknown.X, 0.2f);
    EXPECT_TRUE(std::isnan(unknown.W));
    data.Color({1, 0, 0, 0.5f});
    p = Drawn(Apply(*made, record, source), 3);
    ExpectPixel(p[1], 0.5, 0, 0, 0.5);
    ExpectPixel(p[2], 0.5, 0.1, 0, 0.75);

    // A null source: an empty crop and a composite without sources.
    const auto empty = Apply(*made, record, nullptr).as<CompositeEffect>();
    EXPECT_EQ(empty.Sources().Size(), 0u);
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 0, 0}));

    // Detached, then realized again with the same record: both sources appended again.
    Apply(*made, record, source);
    made->ClearOutputSource();
    EXPECT_EQ(composite.Sources().Size(), 0u);
    Apply(*made, record, source);
    EXPECT_EQ(composite.Sources().Size(), 2u);

    // The same record, options and source over moved bounds realizes again.
    EXPECT_TRUE(ReuseIsKeyedByBounds(*made, record, source));
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 1, 1}));
}

TEST_F(ColorLayerEffectsTest, ColorLayersAreConvertedFromTheirOwnColorSpace) {
    // Over a linear working space a grey given in sRGB becomes its linear value; one given in
    // scRGB over sRGB its encoded value; a null colour space takes the colour as it is. A
    // custom profile's 0 counts as sRGB.
    struct Case {
        const char* what;
        ::Windows::Foundation::IReference<CanvasColorSpace> space;
        CanvasColorSpace working;
        CanvasColorSpace nestedInput;  // the nested conversion's input space
        double grey;
    } const cases[] = {
        {"sRGB into scRGB", Boxed(CanvasColorSpace::Srgb), CanvasColorSpace::ScRgb, CanvasColorSpace::Srgb, 0.2140411},
        {"custom as sRGB", Boxed(CanvasColorSpace::Custom), CanvasColorSpace::ScRgb, CanvasColorSpace::Srgb, 0.2140411},
        {"scRGB into sRGB", Boxed(CanvasColorSpace::ScRgb), CanvasColorSpace::Srgb, CanvasColorSpace::ScRgb, 0.7353570},
        {"sRGB into sRGB", Boxed(CanvasColorSpace::Srgb), CanvasColorSpace::Srgb, CanvasColorSpace::Srgb, 0.5},
    };
    const auto data = rt::make<Impl::AddBackgroundColorEffectData>().as<BuiltIn::AddBackgroundColorEffectData>();
    data.Color({0.5f, 0.5f, 0.5f, 1});
    const auto made = rt::make_self<Impl::AddBackgroundColorEffectRealizer>();
    const auto source = Row({{0, 0, 0, 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.ColorColorSpace(c.space);
        m_options.EffectProcessingColorSpace(c.working);
        EXPECT_NEAR(Drawn(Apply(*made, data.as<IEffectData>(), source), 1)[0].r, c.grey, 2e-5);
        ASSERT_TRUE(made->Layer().Nested().Data());
        EXPECT_EQ(made->Layer().Nested().Data().InputNaturalColorSpace(), c.nestedInput);
        EXPECT_EQ(made->Layer().Nested().Data().OutputNaturalColorSpace(), c.working);
    }

    // Null: no conversion, and the nested realizer that was there is cleared and dropped.
    const auto nested = made->Layer().Nested().Held();
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested.HasCachedResources());
    data.ColorColorSpace(nullptr);
    m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    EXPECT_NEAR(Drawn(Apply(*made, data.as<IEffectData>(), source), 1)[0].r, 0.5, 1e-6);
    EXPECT_FALSE(made->Layer().Nested().Held());
    EXPECT_FALSE(made->Layer().Nested().Data());
    EXPECT_FALSE(nested.HasCachedResources());
    m_options.EffectProcessingColorSpace(CanvasColorSpace::Srgb);

    // A record equal to its clone until only the colour space changes; Reset brings sRGB back.
    const auto clone = data.Clone().as<BuiltIn::AddBackgroundColorEffectData>();
    EXPECT_TRUE(clone.as<IEffectData>().IsEqualTo(data.as<IEffectData>(), true));
    clone.ColorColorSpace(Boxed(CanvasColorSpace::ScRgb));
    EXPECT_FALSE(clone.as<IEffectData>().IsEqualTo(data.as<IEffectData>(), true));
    EXPECT_EQ(clone.Clone().as<BuiltIn::AddBackgroundColorEffectData>().ColorColorSpace().Value(),
              CanvasColorSpace::ScRgb);
    data.Reset();
    ASSERT_TRUE(data.ColorColorSpace());
    EXPECT_EQ(data.ColorColorSpace().Value(), CanvasColorSpace::Srgb);
}

// ---- BlendWithColor -----------------------------------------------------------------------

TEST_F(ColorLayerEffectsTest, BlendWithColorBuildsItsLayersAndKeepsOrReplacesTheBlend) {
    const auto data = rt::make<Impl::BlendWithColorEffectData>().as<BuiltIn::BlendWithColorEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::BlendWithColorEffectRealizer>();
    const auto source = Row({{0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.4f, 0.8f, 1}});

    // The default: red, converted from sRGB, cropped, multiplied over the image.
    const auto first = Apply(*made, record, source);
    const auto blend = first.as<BlendEffect>();
    EXPECT_EQ(blend.Mode(), BlendEffectMode::Multiply);
    EXPECT_TRUE(Same(blend.Background(), source));
    const auto crop = Held(made->Layer().Crop());
    EXPECT_TRUE(Same(blend.Foreground(), crop));
    ExpectColor(Held(made->Layer().Flood()).ColorHdr(), {1, 0, 0, 1});
    EXPECT_TRUE(made->Layer().Nested().Held());
    EXPECT_FALSE(made->ColorOpacity().Slot().HasCachedResources());
    EXPECT_FALSE(made->ClampSlot().HasCachedResources());
    EXPECT_FALSE(made->ImageOpacitySlot().HasCachedResources());
    ExpectPixel(Drawn(first, 2)[1], 0.2, 0, 0, 1);

    // The flood: clamped to [0, 1] (a NaN as 1) only with ClampInput, then premultiplied.
    struct Case {
        Vector4 color;
        bool clamp;
        Vector4 flood;
    } const cases[] = {{{0.2f, 0.4f, 0.6f, 0.5f}, false, {0.1f, 0.2f, 0.3f, 0.5f}},
                       {{2, -1, 0.5f, 1}, true, {1, 0, 0.5f, 1}},
                       {{2, -1, 0.5f, 1}, false, {2, -1, 0.5f, 1}},
                       {{kNaNf, 0.5f, 0.5f, -1}, true, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.color.X << ", clamp " << c.clamp);
        data.Color(c.color);
        data.ClampInput(c.clamp);
        EXPECT_EQ(Apply(*made, record, source), first);
        ExpectColor(Held(made->Layer().Flood()).ColorHdr(), c.flood);
        const auto clamp = Held(made->ClampSlot());
        EXPECT_EQ(bool(clamp), c.clamp);
        if (clamp) {
            EXPECT_TRUE(clamp.ClampOutput());
            EXPECT_TRUE(Same(clamp.Source(), source));
            EXPECT_TRUE(Same(blend.Background(), clamp));
        } else {
            EXPECT_TRUE(Same(blend.Background(), source));
        }
    }
    data.Color({1, 0, 0, 1});
    data.ClampInput(false);

    // The colour layer's opacity: below 1 only, clamped; the effect stays, detached, at 1.
    ExpectLayerOpacity([&](double v) { data.ColorOpacity(v); }, [&] { Apply(*made, record, source); },
                       made->ColorOpacity().Slot(), blend, crop);
    // Half the red multiplied: half the image as it is, half the image times red.
    data.ColorOpacity(0.5);
    ExpectPixel(Drawn(Apply(*made, record, source), 2)[1], 0.5 * 0.2 + 0.5 * 0.2, 0.5 * 0.4, 0.5 * 0.8, 1);
    data.ColorOpacity(1);

    // The image's opacity: inserted below 1, closed when it comes back to 1.
    data.CurrentImageOpacity(0.25);
    Apply(*made, record, source);
    const auto imageOpacity = Held(made->ImageOpacitySlot());
    EXPECT_EQ(imageOpacity.Opacity(), 0.25f);
    EXPECT_TRUE(Same(blend.Background(), imageOpacity));
    data.CurrentImageOpacity(1);
    Apply(*made, record, source);
    EXPECT_EQ(CodeOf([&] { (void)imageOpacity.Opacity(); }), RO_E_CLOSED);
    EXPECT_TRUE(Same(blend.Background(), source));

    // A mode of the same kind is written on the kept blend; the other kind replaces it.
    data.BlendMode(EffectBlendMode::ColorBurn);
    Apply(*made, record, source);
    data.BlendMode(EffectBlendMode::SoftLight);
    const auto generation = Generation(first);
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_EQ(blend.Mode(), BlendEffectMode::SoftLight);
    EXPECT_EQ(Generation(first), generation + 1) << "only the mode written";
    data.BlendMode(EffectBlendMode::SourceIn);
    const auto composite = Apply(*made, record, source).as<CompositeEffect>();
    EXPECT_EQ(composite.Mode(), CanvasComposite::SourceIn);
    EXPECT_EQ(CodeOf([&] { (void)blend.Mode(); }), RO_E_CLOSED);
    data.BlendMode(EffectBlendMode::ColorBurn);
    EXPECT_TRUE(Apply(*made, record, source).try_as<BlendEffect>());
    EXPECT_EQ(CodeOf([&] { (void)composite.Mode(); }), RO_E_CLOSED);

    // Below: the colour is the composite's first source, the image its second.
    data.ColorBelow(true);
    data.BlendMode(EffectBlendMode::SourceOver);
    const auto below = Apply(*made, record, source).as<CompositeEffect>();
    ASSERT_EQ(below.Sources().Size(), 2u);
    EXPECT_TRUE(Same(below.Sources().GetAt(0), crop));
    EXPECT_TRUE(Same(below.Sources().GetAt(1), source));
    ExpectPixel(Drawn(below, 2)[0], 0.5, 0.5, 0.5, 1);  // the opaque image covers the colour
    data.ColorBelow(false);
    data.BlendMode(EffectBlendMode::Multiply);
    const auto output = Apply(*made, record, source).as<BlendEffect>();
    EXPECT_TRUE(Same(output.Foreground(), crop));
    made->ClearOutputSource();
    EXPECT_FALSE(output.Background());
    EXPECT_TRUE(crop.Source()) << "the colour keeps its layer";

    // The bounds key the reuse; a null source crops the colour to nothing.
    EXPECT_TRUE(ReuseIsKeyedByBounds(*made, record, source));
    Apply(*made, record, nullptr);
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 0, 0}));
    made->ClearOutput(true);
    EXPECT_FALSE(made->HasCachedResources());
    EXPECT_EQ(CodeOf([&] { (void)crop.SourceRectangle(); }), RO_E_CLOSED);
}

// ---- Colorize -----------------------------------------------------------------------------

TEST_F(ColorLayerEffectsTest, ColorizeTintsTheClampedImageAtItsAmount) {
    const auto data = rt::make<Impl::ColorizeEffectData>().as<BuiltIn::ColorizeEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::ColorizeEffectRealizer>();
    const auto source = Row({{0.2f, 0.5f, 0.3f, 1}, {1.5f, -0.2f, 0.4f, 1}});

    // The default: red in Color mode over the clamped image, no opacity effect.
    const auto first = Apply(*made, record, source);
    const auto blend = first.as<BlendEffect>();
    EXPECT_EQ(blend.Mode(), BlendEffectMode::Color);
    const auto clamp = Held(made->ClampSlot());
    ASSERT_TRUE(clamp);
    EXPECT_TRUE(clamp.ClampOutput());
    EXPECT_TRUE(Same(blend.Background(), clamp));
    EXPECT_TRUE(Same(blend.Foreground(), Held(made->Layer().Crop())));
    EXPECT_FALSE(made->AmountOpacity().Slot().HasCachedResources());
    ExpectColor(Held(made->Layer().Flood()).ColorHdr(), {1, 0, 0, 1});

    // Red given the image's luminance, as the W3C Color mode has it; the second pixel is clamped
    // to [0, 1] before it is blended.
    auto p = Drawn(first, 2);
    for (const auto& [i, image] : {std::pair{0, Rgb{0.2, 0.5, 0.3}}, {1, Rgb{1, 0, 0.4}}}) {
        const Rgb expected = Blended(22, {1, 0, 0}, image);
        ExpectPixel(p[i], expected.r, expected.g, expected.b, 1);
    }

    for (const auto& [mode, written] : {std::pair{1, BlendEffectMode::Hue},
                                        {2, BlendEffectMode::Saturation},
                                        {3, BlendEffectMode::Luminosity},
                                        {4, BlendEffectMode::Color},
                                        {-1, BlendEffectMode::Color}}) {
        SCOPED_TRACE(mode);
        data.Mode(BuiltIn::ColorizeMode(mode));
        EXPECT_EQ(Apply(*made, record, source), first);
        EXPECT_EQ(blend.Mode(), written);
    }
    data.Mode(BuiltIn::ColorizeMode::Color);

    ExpectLayerOpacity([&](double v) { data.Amount(v); }, [&] { Apply(*made, record, source); },
                       made->AmountOpacity().Slot(), blend, Held(made->Layer().Crop()));
    // Half the tint: the basic blend with a foreground alpha of 1/2.
    data.Amount(0.5);
    p = Drawn(Apply(*made, record, source), 1);
    const Rgb full = Blended(22, {1, 0, 0}, {0.2, 0.5, 0.3});
    ExpectPixel(p[0], 0.5 * 0.2 + 0.5 * full.r, 0.5 * 0.5 + 0.5 * full.g, 0.5 * 0.3 + 0.5 * full.b, 1);
    data.Amount(1);

    // The colour is never clamped; it is premultiplied while translucent.
    for (const auto& [color, flood] : {std::pair{Vector4{2, 0, 0, 1}, Vector4{2, 0, 0, 1}},
                                       {Vector4{1, 0.5f, 0, 0.5f}, Vector4{0.5f, 0.25f, 0, 0.5f}}}) {
        data.Color(color);
        Apply(*made, record, source);
        ExpectColor(Held(made->Layer().Flood()).ColorHdr(), flood);
    }

    // Without the clamp the image is the background itself, and the matrix is closed.
    data.ClampInput(false);
    Apply(*made, record, source);
    EXPECT_TRUE(Same(blend.Background(), source));
    EXPECT_EQ(CodeOf([&] { (void)clamp.ClampOutput(); }), RO_E_CLOSED);

    data.ColorColorSpace(nullptr);
    Apply(*made, record, source);
    EXPECT_FALSE(made->Layer().Nested().Held());

    EXPECT_TRUE(ReuseIsKeyedByBounds(*made, record, source));
}

}  // namespace
