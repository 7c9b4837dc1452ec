// The Curves effect: the curve mathematics published on the realizer's statics, the record's
// stored curves, and the tables through a real draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/CurveMath.h"
#include "component/Effects/BuiltIn/CurvesEffectData.h"
#include "component/Effects/BuiltIn/CurvesEffectRealizer.h"
#include "component/ImageProcessingCore/SrgbTransfer.h"
#include "component/module/Module.h"
#include "platform/runtime/collections/vector.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using BuiltIn::CurveBezierSegment;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::TableTransferEffect;
using ::Windows::Foundation::Numerics::Vector2;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

Impl::CurvePoints Points(std::vector<Vector2> points) {
    return rt::make<rt::collections::vector_view<Vector2>>(std::move(points));
}

BuiltIn::ICurvesEffectRealizerStatics Statics() {
    const ::Windows::Foundation::IActivationFactory factory(
        OrvinellComponent::module::GetActivationFactoryForClass(
            u"OrvinellComponent.Effects.BuiltIn.CurvesEffectRealizer"),
        rt::take_ownership);
    return factory.as<BuiltIn::ICurvesEffectRealizerStatics>();
}

void ExpectPoint(const Vector2& p, float x, float y) {
    EXPECT_FLOAT_EQ(p.X, x);
    EXPECT_FLOAT_EQ(p.Y, y);
}

// The table's value at level t, piecewise linear between the points (sorted, in [0, 1]), flat
// beyond the first and last.
double Polyline(const std::vector<std::pair<double, double>>& points, double t) {
    if (t <= points.front().first) return points.front().second;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const auto [x0, y0] = points[k - 1];
        const auto [x1, y1] = points[k];
        if (t <= x1) return y0 + (t - x0) * (y1 - y0) / (x1 - x0);
    }
    return points.back().second;
}

// ---- The mathematics ------------------------------------------------------------------------

TEST(CurveMath, PointsAreClampedAndJoinedBySegmentsWhoseTangentsFollowTheSlopes) {
    const auto statics = Statics();
    std::vector<Vector2> points = {{-1, 2}, {kNaNf, 0.5f}, {0.25f, -0.5f}};
    statics.ClampCurvePoints(points);
    ExpectPoint(points[0], 0, 1);
    ExpectPoint(points[1], 1, 0.5f);
    ExpectPoint(points[2], 0.25f, 0);

    // A peak: flat tangents at its top, the outer handles on the end points.
    const std::vector<Vector2> peak = {{0, 0}, {0.5f, 1}, {1, 0}};
    const auto segments = statics.CreateCurveBezierSegments(peak, false);
    ASSERT_EQ(segments.size(), 2u);
    ExpectPoint(segments[0].StartPoint, 0, 0);
    ExpectPoint(segments[0].ControlPoint1, 0, 0);
    ExpectPoint(segments[0].ControlPoint2, 0.25f, 1);
    ExpectPoint(segments[0].EndPoint, 0.5f, 1);
    ExpectPoint(segments[1].StartPoint, 0.5f, 1);
    ExpectPoint(segments[1].ControlPoint1, 0.75f, 1);
    ExpectPoint(segments[1].ControlPoint2, 1, 0);
    ExpectPoint(segments[1].EndPoint, 1, 0);
    EXPECT_EQ(statics.CreateCurveBezierSegments(std::vector<Vector2>{{0.5f, 0.5f}}, true).size(), 0u);

    // Slopes of pieces narrower than 1e-5 come from their neighbours; none at all are 1.
    EXPECT_EQ(Impl::ComputeCurveSlopes(std::vector<Vector2>{{0, 0}, {0, 1}, {0.5f, 0.5f}}),
              (std::vector<float>{-1, -1}));
    EXPECT_EQ(Impl::ComputeCurveSlopes(std::vector<Vector2>{{0.5f, 0}, {0.5f, 1}}), (std::vector<float>{1}));
}

TEST(CurveMath, FlatteningStepsByTheToleranceWithinTheLimitAndTheCap) {
    const auto statics = Statics();
    const auto line = [](float x0, float x1) { return CurveBezierSegment{{x0, x0}, {x0, x0}, {x1, x1}, {x1, x1}}; };
    // One segment over the unit interval: 100 steps at the default tolerance, its points on
    // the line, the ends exact.
    const std::vector<CurveBezierSegment> unit = {line(0, 1)};
    const auto flat = statics.FlattenCurveBezierSegments(unit, false);
    ASSERT_EQ(flat.size(), 101u);
    ExpectPoint(flat[0], 0, 0);
    ExpectPoint(flat[100], 1, 1);
    for (const auto& p : flat) EXPECT_NEAR(p.X, p.Y, 1e-6);
    // A later segment does not repeat its start point.
    const std::vector<CurveBezierSegment> two = {line(0, 0.5f), line(0.5f, 1)};
    EXPECT_EQ(statics.FlattenCurveBezierSegments(two, false).size(), 1u + 50 + 50);
    EXPECT_EQ(statics.FlattenCurveBezierSegments({}, false).size(), 0u);

    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        CurveBezierSegment segment;
        float tolerance;
        std::int32_t limit;
        std::uint32_t points;
    } const cases[] = {
        {"extent below half the tolerance: the ends", line(0, 0.004f), 0.01f, 100, 2},
        {"the limit wins", line(0, 10), 0.5f, 3, 4},
        {"no tolerance: the limit", line(0, 1), 0, 7, 8},
        // A hostile tolerance or limit asks for billions of points or converts out of range.
        {"no tolerance, the largest limit: the cap", line(0, 1), 0, kMax, 4097},
        {"a NaN tolerance: the cap", line(0, 1), kNaNf, kMax, 4097},
        {"a tiny tolerance: the cap", line(0, 1), 1e-30f, kMax, 4097},
        {"a huge extent: the cap", line(0, 1e30f), 1e-30f, kMax, 4097},
        {"an infinite extent: the cap", line(0, kInf), 0.01f, kMax, 4097},
        {"a NaN extent: the ends", line(kNaNf, 1), 0.01f, kMax, 2},
        {"a negative limit: one step", line(0, 1), 0, -5, 2},
        {"a reversed segment: one step", line(1, 0), 0.01f, 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CurveBezierSegment> segments = {c.segment};
        EXPECT_EQ(statics.FlattenCurveBezierSegmentsWithTolerance(segments, c.tolerance, c.limit, false).size(),
                  c.points);
    }
    // Clamped on request.
    const std::vector<CurveBezierSegment> outside = {line(-1, 2)};
    for (const auto& p : statics.FlattenCurveBezierSegmentsWithTolerance(outside, 0.5f, 100, true)) {
        EXPECT_GE(p.X, 0);
        EXPECT_LE(p.Y, 1);
    }
}

TEST(CurveMath, TablesSampleThePolylineAt256Levels) {
    EXPECT_EQ(Impl::BuildCurveTable({}, true), (std::vector<float>{0, 1})) << "an empty curve is the identity";
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        const auto single = Impl::BuildCurveTable(std::vector<Vector2>{{0.5f, 0.7f}}, smooth);
        ASSERT_EQ(single.size(), 256u);
        for (const float v : single) EXPECT_FLOAT_EQ(v, 0.7f);
        const auto identity = Impl::BuildCurveTable(std::vector<Vector2>{{0, 0}, {1, 1}}, smooth);
        EXPECT_EQ(Impl::BuildCurveTable(std::vector<Vector2>{{1, 1}, {0, 0}}, smooth), identity) << "sorted by X";
        for (int j = 0; j < 256; ++j) {
            if (smooth)
                EXPECT_NEAR(identity[j], j / 255.0, 1e-6);
            else
                EXPECT_EQ(identity[j], float(j) / 255.0f);
        }
    }

    // Straight pieces against the polyline in double: a step where two points share X, flat
    // ends, and points clamped into the square (a NaN X to 1).
    struct Case {
        const char* what;
        std::vector<Vector2> points;
        std::vector<std::pair<double, double>> polyline;
    } const cases[] = {
        {"a step at 0.5", {{0, 0}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1, 1}}, {{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}},
        {"flat ends", {{0.25f, 0.3f}, {0.75f, 0.6f}}, {{0.25, 0.3}, {0.75, 0.6}}},
        {"clamped", {{kNaNf, 0.5f}, {-1, 2}}, {{0, 1}, {1, 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = Impl::BuildCurveTable(c.points, false);
        ASSERT_EQ(table.size(), 256u);
        for (int j = 0; j < 256; ++j) {
            const double t = j / 255.0;
            EXPECT_NEAR(table[j], Polyline(c.polyline, t), 1e-6) << j;
        }
    }

    // A smooth curve passes through its points and stays monotone between rising ones.
    const auto smooth = Impl::BuildCurveTable(std::vector<Vector2>{{0, 0}, {0.5f, 0.8f}, {1, 1}}, true);
    EXPECT_NEAR((smooth[127] + smooth[128]) / 2, 0.8, 0.01);
    for (int j = 1; j < 256; ++j) EXPECT_GE(smooth[j], smooth[j - 1]);
}

// ---- The record ----------------------------------------------------------------------------

TEST(CurvesEffectRecord, StoresItsOwnCopyOfAtMost256Points) {
    const auto data = rt::make<Impl::CurvesEffectData>().as<BuiltIn::CurvesEffectData>();
    const auto record = data.as<IEffectData>();

    const std::vector<Vector2> first = {{0, 0.1f}, {1, 0.9f}};
    data.RedCurve(Points(first));
    const auto stored = data.RedCurve();
    ASSERT_TRUE(stored);
    EXPECT_EQ(data.RedCurve(), stored) << "the same object on every read";
    data.RedCurve(Points(std::vector<Vector2>(257, Vector2{0.5f, 0.5f})));
    EXPECT_EQ(data.RedCurve(), stored) << "more than 256 points are ignored";
    data.GreenCurve(Points(std::vector<Vector2>(256, Vector2{0.5f, 0.5f})));
    EXPECT_EQ(data.GreenCurve().Size(), 256u);

    // Equal points keep the stored object; an empty list is stored as one.
    const auto clone = record.Clone();
    data.RedCurve(Points(first));
    EXPECT_EQ(data.RedCurve(), stored);
    EXPECT_TRUE(clone.IsEqualTo(record, true));
    data.BlueCurve(Points({}));
    ASSERT_TRUE(data.BlueCurve());
    EXPECT_EQ(data.BlueCurve().Size(), 0u);

    // Curves compare by object: other points, then the first ones again, in a new object.
    const auto copy = record.Clone().as<BuiltIn::CurvesEffectData>();
    EXPECT_TRUE(copy.as<IEffectData>().IsEqualTo(record, true));
    EXPECT_EQ(copy.RedCurve(), stored) << "clones share the lists";
    copy.RedCurve(Points({{0, 0}}));
    EXPECT_FALSE(copy.as<IEffectData>().IsEqualTo(record, true));
    copy.RedCurve(Points(first));
    EXPECT_FALSE(copy.as<IEffectData>().IsEqualTo(record, true));

    // A NaN equals nothing: each set stores a new list.
    data.AlphaCurve(Points({{kNaNf, 0}}));
    const auto withNaN = data.AlphaCurve();
    data.AlphaCurve(Points({{kNaNf, 0}}));
    EXPECT_NE(data.AlphaCurve(), withNaN);

    // The caller's list changing afterwards leaves the stored curve.
    const auto mutable_ = rt::make<rt::collections::vector<Vector2>>(std::vector<Vector2>{{0, 0}, {1, 1}});
    data.ValueCurve(mutable_.as<Impl::CurvePoints>());
    mutable_.as<::Windows::Foundation::Collections::IVector<Vector2>>().SetAt(0, {0, 1});
    EXPECT_EQ(data.ValueCurve().GetAt(0).Y, 0);
    data.ValueCurve(nullptr);
    EXPECT_FALSE(data.ValueCurve());
}

// ---- The realizer --------------------------------------------------------------------------

using CurvesEffectTest = BuiltInRealizerTest;

TEST_F(CurvesEffectTest, ChannelAndValueTablesThroughADraw) {
    const auto data = rt::make<Impl::CurvesEffectData>().as<BuiltIn::CurvesEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::CurvesEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.2f, 0.5f, 0.8f, 1}, {1.5f, -0.25f, 0.4f, 1}, {0.15f, 0.1f, 0.05f, 0.5f}};
    const auto source = Row(pixels);

    // No curve: only a clamp to [0, 1], and no conversion over an sRGB working space.
    const auto clamped = Apply(*made, record, source);
    EXPECT_TRUE(clamped.as<ColorMatrixEffect>().ClampOutput());
    EXPECT_FALSE(made->IntoSlot().HasCachedResources());
    EXPECT_FALSE(made->ChannelSlot().HasCachedResources());
    auto p = Drawn(clamped, 3);
    EXPECT_EQ(p[1].r, 1);
    EXPECT_EQ(p[1].g, 0);

    // Identity curves leave the image as it is (within [0, 1]).
    const auto identity = Points({{0, 0}, {1, 1}});
    data.RedCurve(identity), data.GreenCurve(identity), data.BlueCurve(identity);
    data.AlphaCurve(identity), data.ValueCurve(identity);
    p = Drawn(Apply(*made, record, source), 3);
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_NEAR(p[i].r, pixels[i].r, 1e-6);
        EXPECT_NEAR(p[i].g, pixels[i].g, 1e-6);
        EXPECT_NEAR(p[i].b, pixels[i].b, 1e-6);
        EXPECT_NEAR(p[i].a, pixels[i].a, 1e-6);
    }
    EXPECT_FALSE(made->ClampSlot().HasCachedResources()) << "the clamp goes once a curve is set";

    // Red halved, then the value curve inverting red, green and blue; alpha halved on its own.
    data.RedCurve(Points({{0, 0}, {1, 0.5f}}));
    data.IsRedCurveSmooth(false);
    data.ValueCurve(Points({{0, 1}, {1, 0}}));
    data.IsValueCurveSmooth(false);
    data.AlphaCurve(Points({{0, 0}, {1, 0.5f}}));
    data.IsAlphaCurveSmooth(false);
    p = Drawn(Apply(*made, record, source), 3);
    for (const std::size_t i : {0u, 2u}) {
        SCOPED_TRACE(i);
        const double a = pixels[i].a, alpha = 0.5 * a;  // straight colour below
        const double r = pixels[i].r / a, g = pixels[i].g / a, b = pixels[i].b / a;
        EXPECT_NEAR(p[i].a, alpha, 1e-6);
        EXPECT_NEAR(p[i].r, (1 - 0.5 * r) * alpha, 1e-5);
        EXPECT_NEAR(p[i].g, (1 - g) * alpha, 1e-5);
        EXPECT_NEAR(p[i].b, (1 - b) * alpha, 1e-5);
    }
}

TEST_F(CurvesEffectTest, StagesComeAndGoWithTheirCurvesAndTablesAreBuiltOnlyWhenTheyChange) {
    const auto data = rt::make<Impl::CurvesEffectData>().as<BuiltIn::CurvesEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::CurvesEffectRealizer>();
    const auto source = Row({{0.2f, 0.5f, 0.8f, 1}});

    // Only the value curve: no channel stage, alpha left to itself.
    data.ValueCurve(Points({{0, 0.2f}, {1, 0.8f}}));
    const auto value = Apply(*made, record, source).as<TableTransferEffect>();
    EXPECT_FALSE(made->ChannelSlot().HasCachedResources());
    EXPECT_TRUE(value.AlphaDisable());
    EXPECT_TRUE(value.ClampOutput());
    EXPECT_EQ(rt::IUnknown(value.Source()), rt::IUnknown(source));

    // Only the alpha curve joins: the channel stage runs with red, green and blue disabled.
    data.AlphaCurve(Points({{0, 1}, {1, 1}}));
    Apply(*made, record, source);
    const auto channels = made->ChannelSlot().Cache().CachedOutput().as<TableTransferEffect>();
    EXPECT_TRUE(channels.RedDisable());
    EXPECT_TRUE(channels.GreenDisable());
    EXPECT_TRUE(channels.BlueDisable());
    EXPECT_FALSE(channels.AlphaDisable());
    EXPECT_EQ(rt::IUnknown(value.Source()), rt::IUnknown(channels));

    // One flag changed: one table written. A new source: no table, only the input.
    data.RedCurve(Points({{0, 0}, {0.5f, 0.8f}, {1, 1}}));
    Apply(*made, record, source);
    auto generation = Generation(channels);
    data.IsRedCurveSmooth(false);
    Apply(*made, record, source);
    EXPECT_EQ(Generation(channels), generation + 1) << "the red table only";
    generation = Generation(channels);
    Apply(*made, record, Row({{0.2f, 0.5f, 0.8f, 1}}));
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Generation(channels), generation + 1) << "the source only";

    // An emptied value curve leaves its stage kept, detached, with identity tables; points
    // again reuse it.
    data.ValueCurve(nullptr);
    EXPECT_EQ(rt::IUnknown(Apply(*made, record, source)), rt::IUnknown(channels));
    EXPECT_FALSE(value.Source());
    const auto table = value.RedTable();
    EXPECT_EQ(std::vector<float>(table.begin(), table.end()), (std::vector<float>{0, 1}));
    data.ValueCurve(Points({{0, 1}, {1, 0}}));
    EXPECT_EQ(Apply(*made, record, source), value);

    // Every curve gone: the clamp alone, the table stages kept but detached.
    data.RedCurve(nullptr), data.AlphaCurve(nullptr), data.ValueCurve(nullptr);
    EXPECT_TRUE(Apply(*made, record, source).try_as<ColorMatrixEffect>());
    EXPECT_FALSE(channels.Source());
    EXPECT_TRUE(made->HasCachedRealizedEffect(channels, false));
    made->ClearOutput(true);
    EXPECT_FALSE(made->HasCachedResources());
}

TEST_F(CurvesEffectTest, CurvesActInTheirOwnColourSpace) {
    // Red halved in sRGB encoding over a linear working space: the shader encodes, the table
    // halves, the shader decodes.
    const auto data = rt::make<Impl::CurvesEffectData>().as<BuiltIn::CurvesEffectData>();
    data.RedCurve(Points({{0, 0}, {1, 0.5f}}));
    data.IsRedCurveSmooth(false);
    const auto made = rt::make_self<Impl::CurvesEffectRealizer>();
    const auto source = Row({{0.2f, 0.5f, 0.8f, 1}});
    m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    const auto encode = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto p = Drawn(Apply(*made, data.as<IEffectData>(), source), 1)[0];
    EXPECT_NEAR(p.r, decode(0.5 * encode(0.2)), 2e-5);
    EXPECT_NEAR(p.g, 0.5, 2e-5);
    EXPECT_TRUE(made->IntoSlot().HasCachedResources());

    // Linear scRGB over the same working space converts through colour management and halves
    // the linear value.
    data.EffectColorSpace(BuiltIn::EffectColorSpace::ScRgb);
    p = Drawn(Apply(*made, data.as<IEffectData>(), source), 1)[0];
    EXPECT_NEAR(p.r, 0.1, 1e-4);
    EXPECT_NEAR(p.b, 0.8, 1e-4);

    // Any other value: the working space's values as they are.
    data.EffectColorSpace(BuiltIn::EffectColorSpace::WorkingSpace);
    p = Drawn(Apply(*made, data.as<IEffectData>(), source), 1)[0];
    EXPECT_NEAR(p.r, 0.1, 1e-6);
    EXPECT_FALSE(made->IntoSlot().HasCachedResources());
    EXPECT_FALSE(made->BackSlot().HasCachedResources());
}

}  // namespace
