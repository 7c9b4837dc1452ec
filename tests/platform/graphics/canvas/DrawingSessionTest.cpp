// Drawing into render targets: effect chains read back against their formulas, composite modes
// and opacity, source rectangles, transforms, laziness, closed objects.
#include <cmath>
#include <thread>

#include "CanvasTestUtil.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/GammaTransferEffect.h"
#include "platform/graphics/ScaleEffect.h"

namespace {

using namespace canvas_test;
using Effects::ColorMatrixEffect;
using Effects::GammaTransferEffect;
using Effects::ScaleEffect;

// Drawings are recorded by a session and carried out when it closes, is flushed or its target is
// read. The tests lean on that: a property changed after DrawImage still counts, and a bitmap
// closed in between makes Close fail. Expected pixels are computed from the same vector that
// filled the bitmap. OpaqueRamp gives each pixel its own pair of red and green, so a shifted or
// swapped pixel is noticed, and its alpha of 1 keeps premultiplication out of the sums.
std::vector<Pixel> OpaqueRamp(int w, int h) {
    std::vector<Pixel> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back({float(x) / float(w), float(y) / float(h), 0.5f, 1.0f});
    return px;
}

TEST(DrawingSession, EffectChainMatchesItsFormulasAndRunsOnlyWhenTheSessionCloses) {
    auto device = Device();
    const int w = 5, h = 4;
    const auto src = OpaqueRamp(w, h);
    auto bitmap = FloatBitmap(device, w, h, src);

    ColorMatrixEffect matrix;
    // The matrix starts at zero, so a channel that is to pass through needs its own 1. Green
    // reaches at most 0.75 + 0.25 = 1, so the offset stays within the normal range.
    Effects::Matrix5x4 m{};
    m.M11 = 0.5f;
    m.M22 = 1;
    m.M33 = 1;
    m.M44 = 1;
    m.M52 = 0.25f;  // G + 0.25
    matrix.ColorMatrix(m);
    matrix.Source(bitmap);
    GammaTransferEffect gamma;
    // This value must not show in the result. For a red of 0.8 it would give 0.4 squared, 0.16,
    // while the exponent set after DrawImage gives 0.064.
    gamma.RedExponent(2.0f);
    gamma.Source(matrix);
    ScaleEffect scale;
    scale.Scale({2, 2});
    // Nearest neighbour turns each source pixel into a solid 2 x 2 block, so each target pixel can
    // be traced to a single source pixel.
    scale.InterpolationMode(CanvasImageInterpolation::NearestNeighbor);
    scale.Source(gamma);

    // Drawn at (1, 1), the 10 x 8 image leaves a border one pixel wide on all sides of the 12 x 10
    // target.
    auto target = FloatTarget(device, 2 * w + 2, 2 * h + 2);
    auto session = target.CreateDrawingSession();
    session.DrawImage(scale, 1.0f, 1.0f);
    gamma.RedExponent(3.0f);  // not yet drawn: the value at Close counts
    session.Close();
    const auto out = ReadFloats(target);
    for (int y = 0; y < 2 * h + 2; ++y)
        for (int x = 0; x < 2 * w + 2; ++x) {
            const Pixel& got = out[std::size_t(y) * (2 * w + 2) + x];
            // Integer division rounds toward zero, so x = 0 also gives sx = 0; that is why x < 1
            // is tested separately below. At the other end x = 11 gives sx = 5, which is outside.
            const int sx = (x - 1) / 2, sy = (y - 1) / 2;
            if (x < 1 || y < 1 || sx >= w || sy >= h) {
                expectNear(got, {0, 0, 0, 0}, 0, "outside");
                continue;
            }
            const Pixel& s = src[std::size_t(sy) * w + sx];
            expectNear(got, {std::pow(0.5f * s.r, 3.0f), s.g + 0.25f, s.b, 1}, 1e-6f, "inside");
        }
}

TEST(DrawingSession, CompositeModesAndOpacityFollowPorterDuff) {
    auto device = Device();
    const Pixel d{0.2f, 0.3f, 0.1f, 0.6f};  // premultiplied destination
    const Pixel s0{0.4f, 0.1f, 0.3f, 0.8f};
    const float opacity = 0.5f;
    // The colour is premultiplied, so opacity scales all four channels, and the source enters the
    // formulas as {0.2, 0.05, 0.15, 0.4}.
    const Pixel s{s0.r * opacity, s0.g * opacity, s0.b * opacity, s0.a * opacity};
    // The modes below, apart from Copy, are a weighted sum of source and destination and differ in
    // the two weights. SourceOver, for example, gives an alpha of 0.4 * 1 + 0.6 * (1 - 0.4) =
    // 0.76.
    auto mix = [](const Pixel& a, float fa, const Pixel& b, float fb) {
        return Pixel{a.r * fa + b.r * fb, a.g * fa + b.g * fb, a.b * fa + b.b * fb, a.a * fa + b.a * fb};
    };
    struct Case {
        CanvasComposite mode;
        Pixel expected;
    } cases[] = {
        {CanvasComposite::SourceOver, mix(s, 1, d, 1 - s.a)},
        {CanvasComposite::DestinationOver, mix(d, 1, s, 1 - d.a)},
        {CanvasComposite::SourceIn, mix(s, d.a, d, 0)},
        {CanvasComposite::DestinationIn, mix(d, s.a, s, 0)},
        {CanvasComposite::SourceOut, mix(s, 1 - d.a, d, 0)},
        {CanvasComposite::DestinationOut, mix(d, 1 - s.a, s, 0)},
        {CanvasComposite::SourceAtop, mix(s, d.a, d, 1 - s.a)},
        {CanvasComposite::DestinationAtop, mix(d, s.a, s, 1 - d.a)},
        {CanvasComposite::Xor, mix(s, 1 - d.a, d, 1 - s.a)},
        {CanvasComposite::Add, mix(s, 1, d, 1)},
        {CanvasComposite::Copy, s},
    };
    auto source = SolidBitmap(device, 3, 3, s0);
    auto destination = SolidBitmap(device, 3, 3, d);
    for (const Case& c : cases) {
        // Each mode needs a target of its own, because the result depends on what is already
        // there.
        auto target = FloatTarget(device, 3, 3);
        auto session = target.CreateDrawingSession();
        // Over the empty target the default mode leaves exactly the destination colour.
        session.DrawImage(destination);
        session.DrawImage(source, Vector2{0, 0}, Rect{0, 0, 3, 3}, opacity, CanvasImageInterpolation::Linear, c.mode);
        session.Close();
        // Index 4 is the middle of the 3 x 3 target, and the mode's number labels a failure.
        expectNear(ReadFloats(target)[4], c.expected, 1e-6f, std::to_string(int(c.mode)).c_str());
    }
}

TEST(DrawingSession, SourceRectangleDestinationTransformAndClear) {
    auto device = Device();
    const auto src = OpaqueRamp(4, 4);
    auto bitmap = FloatBitmap(device, 4, 4, src);
    auto target = FloatTarget(device, 6, 6);
    auto session = target.CreateDrawingSession();
    // The colour is given as alpha, red, green, blue, unlike Pixel, which puts alpha last.
    session.Clear({255, 0, 0, 255});        // opaque blue
    // The last two numbers are the shift. It moves the destination rectangle, so x runs from 1 to
    // 5 instead of 0 to 4, but not the source rectangle.
    session.Transform({1, 0, 0, 1, 1, 0});  // one pixel right
    // The 2 x 2 block at (1, 1) of the bitmap, stretched to 4 x 4 at (0, 2), drawn over the blue.
    session.DrawImage(bitmap, ::Windows::Foundation::Rect{0, 2, 4, 4}, ::Windows::Foundation::Rect{1, 1, 2, 2}, 1.0f,
                      CanvasImageInterpolation::NearestNeighbor);
    session.Close();
    const auto out = ReadFloats(target);
    expectNear(out[0], {0, 0, 1, 1}, 0, "cleared");
    // Without the transform the block would cover (0, 2).
    expectNear(out[2 * 6 + 0], {0, 0, 1, 1}, 0, "left of the transformed destination");
    for (int y = 2; y < 6; ++y)
        for (int x = 1; x < 5; ++x) {
            // Doubling makes two target pixels share one source pixel: (3, 4) comes from 1 + (3 -
            // 1) / 2 = 2 and 1 + (4 - 2) / 2 = 2, that is (2, 2).
            const Pixel& s = src[std::size_t(1 + (y - 2) / 2) * 4 + std::size_t(1 + (x - 1) / 2)];
            expectNear(out[std::size_t(y) * 6 + x], s, 1e-6f, "stretched block");
        }
}

// Copy acts on the whole clip: past the source rectangle the target is transparent, not the rest
// of the bitmap.
TEST(DrawingSession, CopiedSourceRectangleLeavesTheRestTransparent) {
    auto device = Device();
    const auto src = OpaqueRamp(4, 4);
    auto target = FloatTarget(device, 4, 4);
    auto session = target.CreateDrawingSession();
    session.DrawImage(FloatBitmap(device, 4, 4, src), Vector2{0, 0}, Rect{0, 0, 2, 3}, 1.0f,
                      CanvasImageInterpolation::NearestNeighbor, CanvasComposite::Copy);
    session.Close();
    const auto out = ReadFloats(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::size_t i = std::size_t(y) * 4 + std::size_t(x);
            // Unscaled nearest-neighbour copying must keep the values exactly, so the tolerance is
            // 0. Pixel (1, 2) is the bitmap's, while its neighbour (2, 2) is transparent.
            expectNear(out[i], x < 2 && y < 3 ? src[i] : Pixel{}, 0, "copied");
        }
}

TEST(DrawingSession, ReadBackCarriesOutOpenSessionsDrawing) {
    auto device = Device();
    auto target = FloatTarget(device, 2, 2);
    auto session = target.CreateDrawingSession();
    session.Clear({255, 255, 255, 255});
    // The session is still open here, so reading the target has to carry out the recorded Clear
    // first.
    expectNear(ReadFloats(target)[0], {1, 1, 1, 1}, 0);
    session.Close();
    // Closing twice is allowed. Other members fail after it, and that includes reading the
    // transform.
    session.Close();
    EXPECT_EQ(CodeOf([&] { session.Clear({255, 0, 0, 0}); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { session.Transform(); }), RO_E_CLOSED);
}

TEST(DrawingSession, ClosedImagesAndBadArgumentsFail) {
    auto device = Device();
    auto bitmap = SolidBitmap(device, 2, 2, {1, 0, 0, 1});
    auto target = FloatTarget(device, 2, 2);
    auto session = target.CreateDrawingSession();
    ScaleEffect scale;
    scale.Source(bitmap);
    EXPECT_EQ(CodeOf([&] { session.DrawImage(nullptr); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { session.DrawImage(bitmap, Vector2{0, 0}, Rect{0, 0, 2, 2}, 1.5f); }), E_INVALIDARG);
    // NaN needs its own case, since a test for "below 0 or above 1" is false for it. Opacity
    // refuses NaN, whereas the effects' float properties take it.
    EXPECT_EQ(CodeOf([&] { session.DrawImage(bitmap, Vector2{0, 0}, Rect{0, 0, 2, 2}, std::nanf("")); }), E_INVALIDARG);

    session.DrawImage(scale);  // recorded; the bitmap closes before it is carried out
    bitmap.Close();
    // A closed image fails at once when drawn, while the drawing recorded before the closing
    // reports it from Close.
    EXPECT_EQ(CodeOf([&] { session.DrawImage(bitmap); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { session.Close(); }), RO_E_CLOSED);

    scale.Close();
    EXPECT_EQ(CodeOf([&] { scale.Scale(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { scale.GetBounds(device); }), RO_E_CLOSED);
    // The effect's closed state is found when it is drawn, even through a new session.
    EXPECT_EQ(CodeOf([&] { target.CreateDrawingSession().DrawImage(scale); }), RO_E_CLOSED);
    target.Close();
    EXPECT_EQ(CodeOf([&] { target.CreateDrawingSession(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { target.GetPixelBytes(); }), RO_E_CLOSED);
}

TEST(DrawingSession, ThreadsDrawingOneEffectGraphAgreeWithOneAnother) {
    auto device = Device();
    const auto src = OpaqueRamp(64, 48);
    auto bitmap = FloatBitmap(device, 64, 48, src);
    ScaleEffect scale;
    // 64 x 48 scaled by 0.75 is 48 x 36, the size of the targets.
    scale.Scale({0.75f, 0.75f});
    scale.Source(bitmap);
    auto reference = FloatTarget(device, 48, 36);
    {
        // This session is not closed by hand: it goes out of scope, and its drawing must still be
        // there when the target is read.
        auto session = reference.CreateDrawingSession();
        session.DrawImage(scale);
    }
    const auto expected = ReadFloats(reference);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so it does not reallocate, and each
    // thread writes its own element without a lock.
    std::vector<std::vector<Pixel>> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // Target and session belong to one thread. Device, effect and bitmap are shared, and
            // they are what is being tested.
            auto target = FloatTarget(device, 48, 36);
            for (int round = 0; round < 5; ++round) {
                auto session = target.CreateDrawingSession();
                // Each round starts from an empty target; otherwise partly covered pixels would
                // build up from round to round.
                session.Clear({0, 0, 0, 0});
                session.DrawImage(scale);
                session.Close();
            }
            results[i] = ReadFloats(target);
        });
    // The threads hold references to locals of this test, so they must end before the results are
    // read and before the test returns.
    for (auto& t : threads) t.join();
    // The comparison is exact: the same graph must give the same values whichever thread draws it.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
