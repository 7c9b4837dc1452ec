// The Transform2D realizer: the identity passes the source through, the automatic interpolation
// by scale, the pre-render below 1/32 and its reuse, and the eight orientations drawn against the
// platform's flip-rotator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.h"
#include "component/Effects/BuiltIn/Transform2DEffectRealizer.h"
#include "component/module/Module.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/ColorSourceEffect.h"
#include "platform/graphics/Transform2DEffect.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"
#include "tests/platform/imaging/transform/TransformTestSupport.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorSourceEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::Transform2DEffect;
using ::Windows::Foundation::Numerics::Matrix3x2;

// Drives one realizer through changing matrices and sources and uses object identity to tell what
// was reused: the source itself, the kept effect or the pre-rendered target. The fixture's Apply
// starts a new round on the shared processing state and runs the realizer, and Held shows the
// target left from that run. What is kept depends on the calls before, so the order of steps
// matters, and a test that needs a clean start puts in a new realizer. The last test is about
// pixels instead and compares drawn positions with the WIC rotator.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Scales about the origin, without any shift; the fields run M11, M12, M21, M22, M31, M32.
Matrix3x2 Scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }

// The record, options and state are fixed handles whose contents change. The realizer's handle is
// replaceable, so a test can throw away what was kept.
class Transform2DEffectTest : public ::testing::Test {
protected:
    Transform2DEffectTest() {
        // Float buffers keep rounding well below the 1e-5 that the colour checks allow.
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
    }

    // BeginProcessing has to come before the realizer runs, so that a later question about changed
    // effects concerns this call and not earlier ones.
    ICanvasImage Apply(const ICanvasImage& source, bool keep = true) {
        m_state.BeginProcessing(source);
        return m_realizer->ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, source, m_device, m_options,
                                                    keep, m_state);
    }
    // Empty when no pre-rendered target is kept, which is the case for moderate scales, after a
    // failed pre-render and when resources are not kept.
    std::optional<Impl::Transform2DPreRender::Held> Held() const { return m_realizer->PreRenderSlot().Get(); }

    const BuiltIn::Transform2DEffectData m_data = Impl::MakeTransform2DEffectData();
    rt::com_ptr<Impl::Transform2DEffectRealizer> m_realizer = rt::make_self<Impl::Transform2DEffectRealizer>();
    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
    const CanvasBitmap m_source = SmallBitmap();
};

TEST_F(Transform2DEffectTest, RecordDefaultsAndMatrixEquality) {
    EXPECT_EQ(m_data.Transform(), (Matrix3x2{1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(m_data.UseAutoInterpolationMode());
    EXPECT_EQ(m_data.InterpolationMode(), CanvasImageInterpolation::Linear);
    EXPECT_FALSE(m_data.as<IEffectData>().CanHaveEffectMask());
    const auto other = Impl::MakeTransform2DEffectData();
    // The shift differs from the default just in the sign of its zero. Records and the identity
    // check compare numbers, not bits, so this still counts as the same matrix.
    other.Transform({1, 0, 0, 1, -0.0f, 0});
    EXPECT_TRUE(other.as<IEffectData>().IsEqualTo(m_data.as<IEffectData>(), true)) << "-0 equals 0";
    EXPECT_TRUE(Impl::IsIdentityMatrix3x2(other.Transform()));
    // NaN equals nothing, itself included, so such a matrix is not taken for the identity and does
    // not pass the source through.
    EXPECT_FALSE(Impl::IsIdentityMatrix3x2({kNaN, 0, 0, 1, 0, 0}));
}

TEST_F(Transform2DEffectTest, IdentityReturnsTheSourceAndTouchesNothing) {
    // Fills the cache first; without a kept effect the checks below would have nothing to lose.
    m_data.Transform(Scale(0.5f, 0.5f));
    const auto scaled = Apply(m_source);
    const auto held = m_realizer->Slot().Cache().CachedOutput();
    ASSERT_TRUE(held);
    m_data.Transform({1, 0, 0, 1, 0, 0});
    // Even with keep off, which otherwise leaves nothing cached, the identity returns early and
    // the cache stays as it was.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(Apply(m_source, keep), m_source.as<ICanvasImage>());
        EXPECT_EQ(m_realizer->Slot().Cache().CachedOutput(), held) << "the kept effect stays";
    }
    // Going back to the earlier scale finds the same output again, so a passing moment at the
    // identity costs no rebuild.
    m_data.Transform(Scale(0.5f, 0.5f));
    EXPECT_EQ(Apply(m_source), scaled) << "the prior output is still stored";
}

TEST_F(Transform2DEffectTest, InterpolationFollowsTheScaleWhenAutomatic) {
    // Fetches the factory by class name as activation does, so the class's entry in the module is
    // tested together with the static method.
    const auto statics =
        ::Windows::Foundation::IActivationFactory(OrvinellComponent::module::GetActivationFactoryForClass(
                                                      u"OrvinellComponent.Effects.BuiltIn.Transform2DEffectRealizer"),
                                                  rt::take_ownership)
            .as<BuiltIn::ITransform2DEffectRealizerStatics>();
    // The border case 0.25 still belongs to MultiSampleLinear and anything just below it to
    // Anisotropic. From 1 upward it is Linear, and NaN ends up there too.
    struct Mode {
        float scale;
        CanvasImageInterpolation mode;
    } const modes[] = {{0.25f, CanvasImageInterpolation::MultiSampleLinear},
                       {0.2499f, CanvasImageInterpolation::Anisotropic},
                       {0.5f, CanvasImageInterpolation::MultiSampleLinear},
                       {1, CanvasImageInterpolation::Linear},
                       {2, CanvasImageInterpolation::Linear},
                       {kNaN, CanvasImageInterpolation::Linear}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.scale);
        EXPECT_EQ(statics.GetAutoInterpolationMode(m.scale), m.mode);
    }
    // Scale 1 cannot be used here: it is the identity, which returns the source and not a
    // Transform2DEffect.
    for (const auto& m : {modes[1], modes[2], modes[4]}) {
        SCOPED_TRACE(m.scale);
        m_data.Transform(Scale(m.scale, m.scale));
        const auto effect = Apply(m_source).as<Transform2DEffect>();
        EXPECT_EQ(effect.InterpolationMode(), m.mode);
        EXPECT_EQ(effect.TransformMatrix(), Scale(m.scale, m.scale));
        EXPECT_EQ(effect.Sharpness(), 0);
        EXPECT_FALSE(Held()) << "no pre-render above 1/32";
    }
    // The scale is still 2 from the loop, where the automatic choice was Linear, so Cubic can only
    // come from the record.
    m_data.UseAutoInterpolationMode(false);
    m_data.InterpolationMode(CanvasImageInterpolation::Cubic);
    EXPECT_EQ(Apply(m_source).as<Transform2DEffect>().InterpolationMode(), CanvasImageInterpolation::Cubic);
}

TEST_F(Transform2DEffectTest, StrongDownScalesPreRenderAtASixteenthAndReuseTheTarget) {
    const auto big = canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), 400, 200,
                                              std::vector<Pixel>(400 * 200, Pixel{0.5f, 0.25f, 1, 1}));
    // The more-reduced axis at 1/16, the other at the same ratio (at most 1); the effect then
    // scales by what remains, after the drawn size was rounded to whole pixels.
    struct Case {
        // The smaller scale is drawn at 1/16 = 0.0625 and the other in proportion: 0.04 is twice
        // 0.02, so 0.125. For 1 the ratio of 50 would give 3.125, which is limited to 1 because
        // the pre-render must not enlarge.
        float sx, sy, preX, preY;
    } const cases[] = {{0.02f, 0.02f, 0.0625f, 0.0625f}, {0.02f, 0.04f, 0.0625f, 0.125f}, {0.02f, 1, 0.0625f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preY);
        // A new realizer for each case, so no target from the previous shape can be picked up.
        m_realizer = rt::make_self<Impl::Transform2DEffectRealizer>();
        m_data.Transform(Scale(c.sx, c.sy));
        const auto effect = Apply(big).as<Transform2DEffect>();
        const auto held = Held();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->scale.X, c.preX);
        EXPECT_EQ(held->scale.Y, c.preY);
        EXPECT_EQ(rt::IUnknown(effect.Source()), rt::IUnknown(held->target)) << "the effect scales the target";
        // For the first case the width is 400 * 0.0625 = 25, already whole, so the effect's M11 is
        // 0.02 / 0.0625 = 0.32. The height 12.5 rounds to 13, which makes ky 0.02 * 13 / 12.5 =
        // 0.0208 and M22 0.3328.
        const double drawnX = 400.0 * c.preX, drawnY = 200.0 * c.preY;
        const double kx = c.sx * std::round(drawnX) / drawnX, ky = c.sy * std::round(drawnY) / drawnY;
        EXPECT_NEAR(effect.TransformMatrix().M11, kx / c.preX, 1e-5);
        EXPECT_NEAR(effect.TransformMatrix().M22, ky / c.preY, 1e-5);
        // The target's own scale times the effect's is the record's.
        EXPECT_NEAR(held->target.SizeInPixels().Width * effect.TransformMatrix().M11, 400 * c.sx, 1.0);
        // One pixel of leeway is for the rounded target size: 13 rows times 0.3328 is 4.33,
        // against the 4 asked for.
        EXPECT_NEAR(held->target.SizeInPixels().Height * effect.TransformMatrix().M22, 200 * c.sy, 1.0);
    }
    m_realizer = rt::make_self<Impl::Transform2DEffectRealizer>();
    m_data.Transform(Scale(0.02f, 0.02f));
    // 8 by 4 is exactly the 400 by 200 image at 0.02.
    const auto target = canvas_test::FloatTarget(CanvasDevice::GetSharedDevice(false), 8, 4);
    {
        auto session = target.CreateDrawingSession();
        session.Clear({0, 0, 0, 0});
        session.DrawImage(Apply(big));
        // The session must be closed before the target is read, as that is what finishes the
        // drawing.
        session.Close();
    }
    // Column 3 of row 1 is away from the image's edges, where blending with the transparent
    // background could change the colour.
    const Pixel inside = canvas_test::ReadFloats(target)[1 * 8 + 3];
    EXPECT_NEAR(inside.r, 0.5f, 1e-5) << "the pre-rendered image keeps the colour";
    EXPECT_NEAR(inside.g, 0.25f, 1e-5);
    EXPECT_NEAR(inside.a, 1, 1e-5);

    // Same shape, same source: an unchanged re-render reuses everything; a further zoom reuses
    // the target and the kept effect, rewriting only its matrix and interpolation.
    m_data.Transform(Scale(0.02f, 0.02f));
    const auto first = Apply(big);
    const auto kept = Held()->target;
    // The mode follows the scale left for the effect, not the record's. Here 0.32 remains, which
    // is above 0.25; at 0.01 it is 0.01 / 0.0625 = 0.16 and the mode becomes Anisotropic.
    EXPECT_EQ(first.as<Transform2DEffect>().InterpolationMode(), CanvasImageInterpolation::MultiSampleLinear);
    EXPECT_EQ(Apply(big), first);
    EXPECT_FALSE(m_state.HaveAnyPriorEffectsChanged());
    m_data.Transform(Scale(0.01f, 0.01f));
    const auto zoomed = Apply(big);
    EXPECT_EQ(zoomed, first) << "the kept effect";
    // Both axes still shrink equally, so the pre-render would again be 1/16 by 1/16 and the target
    // can serve as it is.
    EXPECT_EQ(Held()->target, kept) << "the kept target";
    EXPECT_EQ(zoomed.as<Transform2DEffect>().InterpolationMode(), CanvasImageInterpolation::Anisotropic);
    EXPECT_NEAR(zoomed.as<Transform2DEffect>().TransformMatrix().M11, 0.16f, 1e-6);

    // A changed border mode or another source object draws anew (and makes a new effect).
    m_data.BorderMode(EffectBorderMode::Soft);
    EXPECT_NE(Apply(big), first);
    EXPECT_NE(Held()->target, kept);
    const auto again = Held()->target;
    // Same size and format but another object: the target is tied to the source's identity, and
    // equal dimensions are not enough to reuse it.
    const auto other = canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), 400, 200,
                                                std::vector<Pixel>(400 * 200, Pixel{1, 1, 1, 1}));
    Apply(other);
    EXPECT_NE(Held()->target, again);

    // A source effect changed after the target was drawn (same object, invalid rectangles to
    // redraw): the target is drawn again.
    ColorMatrixEffect tinted;
    tinted.Source(big);
    m_realizer = rt::make_self<Impl::Transform2DEffectRealizer>();
    Apply(tinted);
    const auto drawnFromEffect = Held()->target;
    // A new scale makes the record differ, so the realizer has to work again and the target's
    // reuse is decided by the state of the source alone.
    m_data.Transform(Scale(0.01f, 0.01f));
    Apply(tinted);
    EXPECT_EQ(Held()->target, drawnFromEffect) << "nothing to redraw";
    // Changes the effect's result while its handle stays the same, so identity alone would miss
    // it.
    tinted.AlphaMode(::Microsoft::Graphics::Canvas::CanvasAlphaMode::Straight);
    m_data.Transform(Scale(0.02f, 0.02f));
    Apply(tinted);
    EXPECT_NE(Held()->target, drawnFromEffect);

    // A target that cannot be made (an endless flood has no size to draw): the source is
    // transformed directly.
    m_realizer = rt::make_self<Impl::Transform2DEffectRealizer>();
    ColorSourceEffect flood;
    flood.ColorHdr({1, 0, 0, 1});
    // The scale is 0.02, so a pre-render is wanted. When it fails, the effect takes the source and
    // the complete matrix, and nothing is left held.
    const auto direct = Apply(flood).as<Transform2DEffect>();
    EXPECT_EQ(rt::IUnknown(direct.Source()), rt::IUnknown(flood));
    EXPECT_EQ(direct.TransformMatrix(), m_data.Transform());
    EXPECT_FALSE(Held());

    // Without kept resources nothing stays held, the target lives on as the output's input.
    const auto once = Apply(big, false).as<Transform2DEffect>();
    EXPECT_FALSE(Held());
    EXPECT_FALSE(m_realizer->HasCachedResources());
    // The output holds its own reference to the target through its source, so it can still be
    // drawn after the realizer has let go.
    EXPECT_TRUE(once.Source().try_as<CanvasRenderTarget>());
}

TEST_F(Transform2DEffectTest, TheEightOrientationsMatchTheFlipRotator) {
    constexpr int w = 3, h = 2;
    std::vector<Pixel> pixels;
    // Red and green differ from pixel to pixel, and the fractions are exact in float, so a colour
    // identifies its position without doubt.
    for (int i = 0; i < w * h; ++i) pixels.push_back({float(i + 1) / 8, float(i) / 16, 0.5f, 1});
    const auto source = canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), w, h, pixels);
    // Flip first (horizontal x to w - x, vertical y to h - y), then turn clockwise by quarters,
    // a quarter taking (x, y) of a width-by-height image to (height - y, x).
    const auto matrixOf = [](int options) {
        // The current width and height, which change places after a quarter turn; the next turn
        // needs the size as it is by then.
        float ww = w, hh = h;
        Matrix3x2 m{1, 0, 0, 1, 0, 0};
        // Appends a step: points are row vectors, so m times b applies m first and b after it.
        // Swapping the factors would turn before flipping.
        const auto then = [&m](const Matrix3x2& b) {
            m = {m.M11 * b.M11 + m.M12 * b.M21,         m.M11 * b.M12 + m.M12 * b.M22,
                 m.M21 * b.M11 + m.M22 * b.M21,         m.M21 * b.M12 + m.M22 * b.M22,
                 m.M31 * b.M11 + m.M32 * b.M21 + b.M31, m.M31 * b.M12 + m.M32 * b.M22 + b.M32};
        };
        if (options & WICBitmapTransformFlipHorizontal) then({-1, 0, 0, 1, ww, 0});
        if (options & WICBitmapTransformFlipVertical) then({1, 0, 0, -1, 0, hh});
        // The low two bits count the quarter turns. Two of them on the 3 by 2 image take (x, y) to
        // (2 - y, x) and then, with height 3, to (3 - x, 2 - y), which is the half turn.
        for (int turn = 0; turn < (options & 3); ++turn) {
            then({0, 1, -1, 0, hh, 0});
            std::swap(ww, hh);
        }
        return m;
    };
    // The flip-rotator's answer: a gray image numbering the source pixels 1 to 6, rearranged.
    const auto numbered = transform_test::bitmap(w, h, GUID_WICPixelFormat8bppGray, {1, 2, 3, 4, 5, 6});
    // Four turns without a flip, then both flips alone and with a quarter turn. Other combinations
    // repeat one of these eight orientations.
    const int optionsList[] = {0, 1, 2, 3, 8, 9, 16, 17};
    for (const int options : optionsList) {
        SCOPED_TRACE(options);
        rt::com_ptr<IWICBitmapFlipRotator> rotator;
        ASSERT_EQ(transform_test::factory()->CreateBitmapFlipRotator(rotator.put()), S_OK);
        ASSERT_EQ(rotator->Initialize(numbered.get(), WICBitmapTransformOptions(options)), S_OK);
        const auto order = transform_test::readAll(rotator.get());
        m_data.Transform(matrixOf(options));
        // An odd value means one or three quarter turns, so the result is 2 wide and 3 high.
        const bool turned = options & 1;
        const int ow = turned ? h : w, oh = turned ? w : h;
        const auto target = canvas_test::FloatTarget(CanvasDevice::GetSharedDevice(false), ow, oh);
        {
            auto session = target.CreateDrawingSession();
            session.Clear({0, 0, 0, 0});
            session.DrawImage(Apply(source));
            session.Close();
        }
        const auto drawn = canvas_test::ReadFloats(target);
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                // The rotator's output says which source pixel, counted from 1, belongs at this
                // place, hence the minus 1. After one quarter turn the top left shows number 4,
                // the source's lower left, so pixels[3] with red 0.5 is expected.
                const Pixel& want = pixels[order[std::size_t(y * ow + x)] - 1u];
                const Pixel& got = drawn[std::size_t(y * ow + x)];
                // Blue and alpha are the same throughout the source, so red and green are enough
                // to tell the positions apart.
                EXPECT_NEAR(got.r, want.r, 1e-5) << x << "," << y;
                EXPECT_NEAR(got.g, want.g, 1e-5) << x << "," << y;
            }
        }
    }
}

}  // namespace
