// The effect classes: defaults from the renderer's tables, typed properties, ICanvasEffect
// members, bounds, region queries, colour profiles and the pixel-shader effect.
#include <cfloat>
#include <optional>

#include "CanvasTestUtil.h"
#include "platform/graphics/ColorManagementEffect.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/EffectReflection.g.h"
#include "platform/graphics/EffectValues.h"
#include "platform/graphics/GammaTransferEffect.h"
#include "platform/graphics/PixelShaderEffect.h"
#include "platform/graphics/ScaleEffect.h"
#include "platform/graphics/Transform2DEffect.h"
#include "platform/graphics/ValueReference.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/runtime/box.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;
using gfx::render::PropertyValue;
using ::Windows::Foundation::Rect;

// Checks that every property of a kind's table reads its default through the class.
struct DefaultsCheck {
    // A reference to the table handed in by the caller, which must outlive the check.
    const gfx::render::EffectKind& kind;
    // Counts the properties visited, for the comparison in the destructor.
    std::size_t seen = 0;
    template <typename T, typename Write>
    void operator()(std::string_view name, const T& value, const Write&) {
        // Counted before the assertions, which leave the function when they fail, so that a wrong
        // name is not also reported as a missing property.
        ++seen;
        // Rows are looked up by name, so this check does not depend on the order in which the
        // class reports them.
        const int index = gfx::render::PropertySet(kind.properties).find(name);
        ASSERT_GE(index, 0) << name;
        PropertyValue v;
        // For a profile the class's value is not looked at: a null renderer profile is compared
        // with the table. That the class itself returns null is tested separately for
        // SourceColorProfile.
        if constexpr (std::is_same_v<T, ColorManagementProfile>)
            v = gfx::render::ProfilePtr{};
        else
            v = graphics::EffectValue<T>::to(value);
        EXPECT_TRUE(gfx::render::sameValue(v, kind.properties[std::size_t(index)].defaultValue))
            << kind.name << "." << name;
    }
    // Runs when the check goes out of scope, after all properties have been read, and catches a
    // table row that the class does not report.
    ~DefaultsCheck() { EXPECT_EQ(seen, kind.properties.size()) << kind.name; }
};

TEST(EffectClasses, PropertiesStartAtTheRendererTablesDefaults) {
    // The reader calls the check once for each property, with its name, its current value and a
    // function that writes it. A new check for each kind starts the count at zero.
    effect_table::ForEachEffect([](const gfx::render::EffectKind& kind, const auto&, const auto& read) {
        DefaultsCheck c{kind};
        read(c);
    });
    // The expectations from here on are written out, so they also notice a changed table, which
    // the comparison above would follow.
    EXPECT_EQ(ColorManagementEffect().SourceColorProfile(), nullptr);
    GammaTransferEffect g;
    EXPECT_EQ(g.RedAmplitude(), 1.0f);
    EXPECT_EQ(g.AlphaExponent(), 1.0f);
    EXPECT_EQ(g.BlueOffset(), 0.0f);
    EXPECT_FALSE(g.GreenDisable());
    EXPECT_FALSE(g.ClampOutput());
}

// A value of the row's type other than `v` and inside the row's range.
PropertyValue OtherValue(const gfx::render::PropertyDesc& d, const PropertyValue& v) {
    // Goes up by one where the range allows, otherwise down by one, otherwise to the lower bound.
    // In a range of 0 to 1, 0 becomes 1, 1 becomes 0, and 0.5 becomes 0 as neither step fits.
    auto number = [&](double x) {
        if (x + 1 <= d.max) return x + 1;
        return x - 1 >= d.min ? x - 1 : d.min;
    };
    // The lambda names its return type because the branches return different types, and std::visit
    // needs a common one.
    return std::visit(
        [&](const auto& x) -> PropertyValue {
            using V = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<V, bool>)
                return !x;
            else if constexpr (std::is_same_v<V, std::uint32_t>)
                return std::uint32_t(number(x));
            else if constexpr (std::is_same_v<V, float>)
                return float(number(x));
            else if constexpr (std::is_same_v<V, gfx::render::Matrix3x2>)
                return V{x.m11 + 1, x.m12, x.m21, x.m22, x.m31, x.m32};
            else if constexpr (std::is_same_v<V, gfx::render::Matrix5x4>) {
                // Changing one entry is enough for the matrix to count as different.
                V m = x;
                m.m[0][0] += 1;
                return m;
            } else if constexpr (std::is_same_v<V, gfx::render::ProfilePtr>) {
                // A profile comes back unchanged, so callers must leave profile rows out, as the
                // test below does.
                return x;
            } else if constexpr (std::is_same_v<V, std::vector<float>>) {
                V c = x;
                // Relies on the list holding at least one number. The other elements stay as they
                // were.
                c[0] = float(number(c[0]));
                return c;
            } else {
                V c = x;
                // An x of minus infinity or -FLT_MAX would not change by adding 1, as the step is
                // lost in rounding. Raised to -1e30 first, the result differs from it.
                c.x = float(number(std::max(double(c.x), -1e30)));
                return c;
            }
        },
        v);
}

// Values of the row's type just outside its range (none for a row without one).
std::vector<PropertyValue> OutOfRange(const gfx::render::PropertyDesc& d, const PropertyValue& v) {
    // Floats (and vectors) take the next float beyond a bound, which for FLT_MAX is infinity.
    const bool integral = d.type == gfx::render::PropertyType::UInt32 || d.type == gfx::render::PropertyType::Enum;
    // Whole numbers step by one, so a bound of 10 gives 11. For floats the step supplies just the
    // direction, toward plus or minus infinity, and the result is the next float after the bound.
    auto beyond = [&](double bound, double step) {
        return integral ? bound + step : double(std::nextafter(float(bound), float(step) * INFINITY));
    };
    std::vector<double> numbers;
    // An infinite bound is no bound. A whole-number row whose maximum is the largest 32-bit value
    // has nothing above it to try.
    if (std::isfinite(d.max) && (!integral || d.max < 4294967295.0)) numbers.push_back(beyond(d.max, 1));
    // Below a minimum of 0 there is no unsigned number, so such a row gets no lower case.
    if (std::isfinite(d.min) && (d.min > 0 || !integral)) numbers.push_back(beyond(d.min, -1));
    std::vector<PropertyValue> out;
    for (double x : numbers)
        std::visit(
            [&](const auto& y) {
                using V = std::decay_t<decltype(y)>;
                // Built in place: GCC 12 under ThreadSanitizer warns falsely on a temporary variant.
                if constexpr (std::is_same_v<V, std::uint32_t> || std::is_same_v<V, float>) {
                    out.emplace_back(std::in_place_type<V>, V(x));
                } else if constexpr (std::is_same_v<V, std::vector<float>>) {
                    // One bad element must spoil the whole list. It is the last one, so a check
                    // that stops at the first element would be noticed.
                    std::get<V>(out.emplace_back(std::in_place_type<V>, y)).back() = float(x);
                } else if constexpr (requires(V c) { c.x = 0.0f; }) {
                    // Covers the vector types, recognised by a member x that takes a float. Types
                    // that match no branch, such as matrices and booleans, add nothing.
                    std::get<V>(out.emplace_back(std::in_place_type<V>, y)).x = float(x);
                }
            },
            v);
    if (d.type == gfx::render::PropertyType::FloatArray)
        out.push_back(std::vector<float>{});  // a list holds one at least
    return out;
}

// Through each class, for every row: an unchanged write invalidates nothing, a changed one
// invalidates the effect and what uses it but not a sibling over the same source, and a write
// outside the range fails with E_INVALIDARG and leaves the value.
TEST(EffectClasses, EveryRowDetectsChangesAndRefusesValuesOutsideItsRange) {
    auto device = Device();
    const auto source = graphics::RenderImageOf(SolidBitmap(device, 4, 4, {0.5f, 0.5f, 0.5f, 1}));
    effect_table::ForEachEffect([&](const gfx::render::EffectKind& kind, const auto& effect, const auto& read) {
        // Writes go through the class, while values and invalid regions are read from the render
        // node behind it.
        const auto node = std::dynamic_pointer_cast<gfx::render::EffectNode>(graphics::RenderImageOf(effect));
        ASSERT_NE(node, nullptr) << kind.name;
        if (node->sourceCount() == 0) node->setSourceCount(1);  // a list of sources (the composite's), given one
        // All inputs get an image, because an effect without one can have an empty output, and
        // then a change would have no area to invalidate.
        for (std::uint32_t i = 0; i < node->sourceCount(); ++i) node->setSource(i, source);
        // One node downstream of the effect and one beside it: a change has to reach the first and
        // must not reach the second, which shares just the source.
        auto user = std::make_shared<gfx::render::ColorMatrixNode>();
        user->setSource(0, node);
        auto sibling = std::make_shared<gfx::render::ColorMatrixNode>();
        sibling->setSource(0, source);
        // Clears what earlier writes left invalid. The effect's node is not marked here itself;
        // the mark on its user has to reach it, or the checks after an unchanged write would fail.
        auto drawn = [&] {
            user->markDrawn();
            sibling->markDrawn();
        };
        std::size_t row = 0;
        // Called once for each property with its type as T. A failed assertion inside leaves this
        // call and not the whole walk.
        read([&]<typename T, typename Write>(std::string_view name, const T& value, const Write& write) {
            // The counter moves through the table in step with the reader. The name is compared
            // next, so a difference in order cannot pair a value with another row's range.
            const gfx::render::PropertyDesc& d = kind.properties[row++];
            ASSERT_EQ(d.name, name);
            if constexpr (!std::is_same_v<T, ColorManagementProfile>) {
                // The reference for the whole row: the changed value must differ from it, and each
                // refused write must leave it in place.
                const PropertyValue before = node->property(d.index);
                drawn();
                write(value);
                EXPECT_TRUE(node->invalidRectangles().empty()) << kind.name << "." << name << " written unchanged";
                EXPECT_TRUE(user->invalidRectangles().empty()) << kind.name << "." << name;
                // The renderer's value is converted to the class's type, and the write converts it
                // back, so both directions are exercised.
                write(graphics::EffectValue<T>::from(OtherValue(d, before)));
                EXPECT_FALSE(gfx::render::sameValue(node->property(d.index), before)) << kind.name << "." << name;
                EXPECT_FALSE(node->invalidRectangles().empty()) << kind.name << "." << name << " changed";
                EXPECT_FALSE(user->invalidRectangles().empty()) << kind.name << "." << name;
                EXPECT_TRUE(sibling->invalidRectangles().empty()) << kind.name << "." << name;
                // Puts the starting value back, so that the refused writes below are compared with
                // the right value and later rows see this one unchanged.
                write(value);
                for (const PropertyValue& bad : OutOfRange(d, before)) {
                    EXPECT_EQ(CodeOf([&] { write(graphics::EffectValue<T>::from(bad)); }), E_INVALIDARG)
                        << kind.name << "." << name;
                    EXPECT_TRUE(gfx::render::sameValue(node->property(d.index), before)) << kind.name << "." << name;
                }
            }
        });
        // Catches rows at the end of the table that the reader did not reach, which comparing
        // names one by one cannot notice.
        EXPECT_EQ(row, kind.properties.size()) << kind.name;
    });
}

// The row's value with NaN in every float it holds, or in its first only; nothing for a row
// without floats.
std::optional<PropertyValue> WithNaN(const PropertyValue& v, bool every) {
    const float nan = std::nanf("");
    // Writes to the first float, or to all of them when asked: for a vector of three that is one
    // write or three.
    auto fill = [&](float* first, std::size_t count) {
        for (std::size_t i = 0; i < (every ? count : 1); ++i) first[i] = nan;
    };
    return std::visit(
        [&](const auto& x) -> std::optional<PropertyValue> {
            using V = std::decay_t<decltype(x)>;
            V c = x;
            if constexpr (std::is_same_v<V, float>) {
                // A single float is the same in both variants.
                return nan;
            } else if constexpr (std::is_same_v<V, std::vector<float>>) {
                fill(c.data(), c.size());
                return c;
            } else if constexpr (std::is_same_v<V, gfx::render::Matrix5x4>) {
                // The five rows of four floats are filled as one run from the first entry.
                fill(&c.m[0][0], 20);
                return c;
            } else if constexpr (std::is_same_v<V, gfx::render::Vector2> || std::is_same_v<V, gfx::render::Vector3> ||
                                 std::is_same_v<V, gfx::render::Vector4>) {
                static_assert(sizeof(V) % sizeof(float) == 0);
                // The vector is treated as a run of floats; its size gives their number, and the
                // assertion above makes sure that it divides evenly.
                fill(reinterpret_cast<float*>(&c), sizeof(V) / sizeof(float));
                return c;
            } else {
                return std::nullopt;  // matrices of the transforms, booleans, counts, profiles
            }
        },
        v);
}

// A float set to NaN passes every range check, as the platform's comparisons let it, and the
// effect renders: whatever the arithmetic makes of it, with nothing it sizes or counts growing.
TEST(EffectClasses, EveryFloatRowTakesNaNAndRenders) {
    auto device = Device();
    const auto source = graphics::RenderImageOf(SolidBitmap(device, 4, 4, {0.5f, 0.25f, 0.75f, 1}));
    effect_table::ForEachEffect([&](const gfx::render::EffectKind& kind, const auto& effect, const auto& read) {
        const auto node = std::dynamic_pointer_cast<gfx::render::EffectNode>(graphics::RenderImageOf(effect));
        ASSERT_NE(node, nullptr) << kind.name;
        if (node->sourceCount() == 0) node->setSourceCount(1);
        for (std::uint32_t i = 0; i < node->sourceCount(); ++i) node->setSource(i, source);
        std::size_t row = 0;
        read([&]<typename T, typename Write>(std::string_view name, const T& value, const Write& write) {
            const gfx::render::PropertyDesc& d = kind.properties[row++];
            if constexpr (!std::is_same_v<T, ColorManagementProfile>) {
                // NaN everywhere and NaN in the first float alone can take different paths, for
                // instance where a calculation mixes components.
                for (const bool every : {true, false}) {
                    const auto nan = WithNaN(node->property(d.index), every);
                    // Leaves the call for this property and not just the loop: a row without
                    // floats has nothing to try in either round.
                    if (!nan) return;
                    EXPECT_EQ(CodeOf([&] { write(graphics::EffectValue<T>::from(*nan)); }), S_OK)
                        << kind.name << "." << name;
                    // The region starts outside the 4 x 4 source, so pixels beyond its edge are
                    // computed too. The colours are dropped, as the test asks just that rendering
                    // ends without an error.
                    EXPECT_EQ(CodeOf([&] {
                                  (void)gfx::render::readColors(*node, {-2, -2, 6, 6});
                              }),
                              S_OK)
                        << kind.name << "." << name << (every ? " all NaN" : " first NaN");
                    // Without this the second round would start from a value that is NaN
                    // throughout, and "first only" would test nothing new.
                    write(value);
                }
            }
        });
    });
}

TEST(EffectClasses, WritesAreCheckedAgainstTheTableAndSourcesAgainstCycles) {
    Transform2DEffect t;
    t.InterpolationMode(CanvasImageInterpolation::HighQualityCubic);
    EXPECT_EQ(t.InterpolationMode(), CanvasImageInterpolation::HighQualityCubic);
    // The cast compiles for any number, so the range has to be checked when the value is written.
    EXPECT_EQ(CodeOf([&] { t.InterpolationMode(CanvasImageInterpolation(6)); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { t.Sharpness(2.0f); }), E_INVALIDARG);
    t.Sharpness(std::nanf(""));  // ranges are tested by comparisons NaN passes, as the platform's are
    EXPECT_TRUE(std::isnan(t.Sharpness()));
    // The refused write above left the earlier value in place.
    EXPECT_EQ(t.InterpolationMode(), CanvasImageInterpolation::HighQualityCubic);

    ScaleEffect a, b;
    b.Source(a);
    EXPECT_EQ(b.Source(), a);
    // b already reads from a, so this would close the loop a, b, a. The next line tries the
    // shortest loop, an effect that is its own source.
    EXPECT_EQ(CodeOf([&] { a.Source(b); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { a.Source(a); }), E_INVALIDARG);
    // Null is a valid source: it disconnects the input.
    b.Source(nullptr);
    EXPECT_EQ(b.Source(), nullptr);
}

TEST(EffectClasses, BufferPrecisionIsNullableAndCacheOutputSticks) {
    GammaTransferEffect e;
    EXPECT_EQ(e.BufferPrecision(), nullptr);
    // The property is a nullable reference, so a value has to be wrapped first. Null stands for
    // "no precision set", which differs from each of the enumeration's values.
    e.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision::Precision16Float)));
    ASSERT_NE(e.BufferPrecision(), nullptr);
    EXPECT_EQ(e.BufferPrecision().Value(), CanvasBufferPrecision::Precision16Float);
    e.BufferPrecision(nullptr);
    EXPECT_EQ(e.BufferPrecision(), nullptr);
    // Wrapping does not get round the range check: a number outside the enumeration is refused.
    EXPECT_EQ(CodeOf([&] { e.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision(9)))); }),
              E_INVALIDARG);
    e.CacheOutput(true);
    EXPECT_TRUE(e.CacheOutput());
    e.Name(u"gamma");
    EXPECT_EQ(e.Name(), rt::hstring(u"gamma"));
}

TEST(EffectClasses, PrecisionOfAnEffectClampsWhatFollows) {
    auto device = Device();
    auto bitmap = SolidBitmap(device, 1, 1, {0.5f, 0.5f, 0.5f, 1});
    GammaTransferEffect up;  // 0.5 -> 1.5, which an 8-bit buffer cannot keep
    up.RedAmplitude(3.0f);
    up.Source(bitmap);
    GammaTransferEffect down;
    down.RedAmplitude(0.5f);
    down.Source(up);
    // Without its own precision the second would take the first's, the widest of its inputs.
    down.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision::Precision32Float)));
    auto target = FloatTarget(device, 1, 1);
    // At 32-bit float the first effect passes on 1.5, and half of that is 0.75. At 8 bits 1.5 is
    // cut to 1, which gives 0.5.
    for (auto [precision, red] : {std::pair{CanvasBufferPrecision::Precision32Float, 0.75f},
                                  std::pair{CanvasBufferPrecision::Precision8UIntNormalized, 0.5f}}) {
        up.BufferPrecision(graphics::ToReference(std::optional(precision)));
        auto session = target.CreateDrawingSession();
        // The target is used for both rounds, and Copy replaces the pixel, so nothing of the first
        // round is mixed into the second.
        session.DrawImage(down, Vector2{0, 0}, Rect{0, 0, 1, 1}, 1.0f, CanvasImageInterpolation::Linear,
                          CanvasComposite::Copy);
        session.Close();
        EXPECT_NEAR(ReadFloats(target)[0].r, red, 1e-6f) << int(precision);
    }
}

TEST(EffectClasses, BoundsWithAndWithoutATransform) {
    auto device = Device();
    // 8 x 4 pixels at 192 dpi are 4 x 2 DIPs, and the transform below works on those.
    auto bitmap = SolidBitmap(device, 8, 4, {1, 1, 1, 1}, 192);
    EXPECT_EQ(bitmap.GetBounds(device).Width, 4.0f);
    // The matrix takes (x, y) to (10 - y, x). With x from 0 to 4 and y from 0 to 2, the result
    // spans 8 to 10 across and 0 to 4 down, so width and height change places.
    const auto rotated = bitmap.GetBounds(device, {0, 1, -1, 0, 10, 0});  // 90 degrees, then right by 10
    EXPECT_EQ(rotated.X, 8.0f);
    EXPECT_EQ(rotated.Y, 0.0f);
    EXPECT_EQ(rotated.Width, 2.0f);
    EXPECT_EQ(rotated.Height, 4.0f);

    auto pixels = SolidBitmap(device, 8, 4, {1, 1, 1, 1});
    ScaleEffect scale;
    scale.Scale({0.5f, 2});
    scale.Source(pixels);
    const auto b = scale.GetBounds(device);
    EXPECT_EQ(b.Width, 4.0f);
    EXPECT_EQ(b.Height, 8.0f);
    // The transform given here comes on top of the effect's own scale: 8 * 0.5 = 4, doubled to 8.
    EXPECT_EQ(scale.GetBounds(device, {2, 0, 0, 2, 1, 1}).Width, 8.0f);
    EXPECT_EQ(CodeOf([&] { scale.GetBounds(nullptr); }), E_INVALIDARG);

    CropEffect crop;  // no source: empty
    EXPECT_EQ(crop.GetBounds(device).Width, 0.0f);
}

TEST(EffectClasses, InfiniteBoundsCrossAsDirect2DsInfiniteRectangle) {
    // An infinite rectangle has a finite corner, the lowest float, and infinite sizes. Code that
    // tests the corner for infinity would not recognise it.
    const auto r = graphics::ToRect(gfx::render::RectF::infinite());
    EXPECT_EQ(r.X, -FLT_MAX);
    EXPECT_EQ(r.Y, -FLT_MAX);
    EXPECT_TRUE(std::isinf(r.Width) && r.Width > 0);
    // The conversion back must still recognise the rectangle as infinite.
    EXPECT_TRUE(graphics::ToRectF(r).isInfinite());
    // Infinite bounds have to be passed through and not calculated: 2 * -FLT_MAX + 5 would
    // overflow to minus infinity, and the corner would no longer be -FLT_MAX.
    const auto moved = graphics::TransformedBounds(gfx::render::RectF::infinite(), {2, 0, 0, 2, 5, 5});
    EXPECT_EQ(moved.X, -FLT_MAX);
    EXPECT_TRUE(std::isinf(moved.Height));
}

TEST(EffectClasses, InvalidAndRequiredRectanglesFollowTheGraph) {
    auto device = Device();
    auto bitmap = SolidBitmap(device, 16, 16, {1, 1, 1, 1});
    CropEffect crop;
    // The crop leaves 4 to 12 on each axis, and the scale doubles it to 8 to 24. That is where the
    // X of 8 and the width of 16 below come from.
    crop.SourceRectangle({4, 4, 8, 8});
    crop.Source(bitmap);
    ScaleEffect scale;
    scale.Scale({2, 2});
    scale.InterpolationMode(CanvasImageInterpolation::NearestNeighbor);
    scale.Source(crop);
    auto target = FloatTarget(device, 32, 32);
    auto session = target.CreateDrawingSession();

    const auto fresh = scale.GetInvalidRectangles(session);
    ASSERT_EQ(fresh.size(), 1u);  // never drawn: the whole output
    EXPECT_EQ(fresh.data()[0].X, 8.0f);
    EXPECT_EQ(fresh.data()[0].Width, 16.0f);
    session.DrawImage(scale);
    // Flush carries out the drawing and leaves the session open for the queries that follow.
    // Afterwards the effect counts as drawn, and nothing is invalid.
    session.Flush();
    EXPECT_EQ(scale.GetInvalidRectangles(session).size(), 0u);
    // Reports one changed pixel at the crop's input, and the question is then put to the effect
    // after it, so the change has to travel through the graph.
    crop.InvalidateSourceRectangle(session, 0, {5, 5, 1, 1});
    const auto changed = scale.GetInvalidRectangles(session);
    ASSERT_EQ(changed.size(), 1u);  // (10, 10)-(12, 12), grown by the scale's filter margin
    EXPECT_LE(changed.data()[0].X, 10.0f);
    EXPECT_GE(changed.data()[0].X + changed.data()[0].Width, 12.0f);
    // The filter margin may widen the region, but it must stay smaller than the whole output.
    EXPECT_LT(changed.data()[0].Width, 16.0f);

    // Output (8, 8)-(12, 12) of the scale needs (4, 4)-(6, 6) of the crop, which needs the same of the bitmap.
    const auto need = scale.GetRequiredSourceRectangle(session, {8, 8, 4, 4}, crop, 0, {0, 0, 16, 16});
    EXPECT_LE(need.X, 4.0f);
    EXPECT_GE(need.X + need.Width, 6.0f);
    EXPECT_LE(need.Width, 4.0f);  // at most the sampler's margin more
    {
        // The three arrays run in parallel: entry i names an effect, one of its inputs and the
        // bounds of that input. The results come back in the same order.
        ICanvasEffect effects[] = {crop, scale};
        std::uint32_t indices[] = {0, 0};
        Rect bounds[] = {{0, 0, 5, 5}, {0, 0, 100, 100}};
        const auto both = scale.GetRequiredSourceRectangles(session, {8, 8, 4, 4}, effects, indices, bounds);
        ASSERT_EQ(both.size(), 2u);
        // The crop needs its input up to 6, but the bounds given for it end at 5.
        EXPECT_EQ(both.data()[0].X + both.data()[0].Width, 5.0f);  // clipped to the given source bounds
        EXPECT_TRUE(both.data()[1].Width >= 2.0f);
    }
    Transform2DEffect elsewhere;
    // This effect is not part of the graph behind the scale, so the question has no answer and is
    // refused.
    EXPECT_EQ(CodeOf([&] {
                  scale.GetRequiredSourceRectangle(session, {0, 0, 1, 1}, elsewhere, 0, {0, 0, 1, 1});
              }),
              E_INVALIDARG);
    // The crop has one input, number 0, so 1 is out of range.
    EXPECT_EQ(CodeOf([&] { crop.InvalidateSourceRectangle(session, 1, {0, 0, 1, 1}); }), E_INVALIDARG);
    session.Close();
}

TEST(EffectClasses, ColorManagementConvertsBetweenProfilesKeptByIdentity) {
    auto device = Device();
    auto srgb = ColorManagementProfile(CanvasColorSpace::Srgb);
    auto scrgb =
        ColorManagementProfile::CreateExtended({::Windows::Graphics::DirectX::DirectXColorSpace::RgbFullG10NoneP709});
    EXPECT_EQ(srgb.Type(), ColorManagementProfileType::Icc);
    EXPECT_EQ(srgb.ColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(scrgb.Type(), ColorManagementProfileType::Extended);
    ASSERT_NE(scrgb.ExtendedProfile(), nullptr);
    EXPECT_EQ(scrgb.ExtendedProfile().Value().ColorSpace,
              ::Windows::Graphics::DirectX::DirectXColorSpace::RgbFullG10NoneP709);
    // A profile made from an extended description has no simple one, and the property says so with
    // null and not with an error.
    EXPECT_EQ(scrgb.SimpleProfile(), nullptr);

    ColorManagementEffect effect;
    effect.SourceColorProfile(srgb);
    effect.OutputColorProfile(scrgb);
    // The getter returns the very object that was set, not an equal copy.
    EXPECT_EQ(effect.SourceColorProfile(), srgb);
    effect.Source(SolidBitmap(device, 1, 1, {0.5f, 0.5f, 0.5f, 1}));
    auto target = FloatTarget(device, 1, 1);
    auto session = target.CreateDrawingSession();
    session.DrawImage(effect);
    session.Close();
    // The sRGB decoding curve for values above its short linear part. It takes 0.5 to about 0.214,
    // which is what the linear output profile must show.
    const float linear = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
    expectNear(ReadFloats(target)[0], {linear, linear, linear, 1}, 1e-5f);

    auto simple = ColorManagementProfile::CreateSimple(
        {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.9505f, 1.089f}, ColorManagementGamma::G10});
    const auto back = simple.SimpleProfile().Value();
    // The white point is kept as X and Z, so the member called Y holds the Z value, 1.089.
    EXPECT_NEAR(back.WhitePointXZ.X, 0.9505f, 1e-4f);
    EXPECT_NEAR(back.WhitePointXZ.Y, 1.089f, 1e-4f);
    // Custom names no colour space that a profile could be built from, so the constructor refuses
    // it.
    EXPECT_EQ(CodeOf([] { ColorManagementProfile(CanvasColorSpace::Custom); }), E_INVALIDARG);
    // 40 bytes are fewer than the 128 of an ICC header, so this cannot be a profile.
    EXPECT_EQ(CodeOf([] { ColorManagementProfile::CreateCustom(std::vector<std::uint8_t>(40, 7)); }), E_INVALIDARG);
    srgb.Close();
    EXPECT_EQ(CodeOf([&] { srgb.Type(); }), RO_E_CLOSED);
    // Assigning a closed profile fails, though the effect took the same object earlier.
    EXPECT_EQ(CodeOf([&] { effect.SourceColorProfile(srgb); }), RO_E_CLOSED);
}

// Serves as the key that ties the effect to its kernel: the same bytes must be registered and
// given to the constructor.
const std::uint8_t kTintBytes[] = {'t', 'i', 'n', 't', 0x5a};

// Computes one run of pixels. Constants arrive by position, in the order of the registration
// below, and std::get throws if one has another type, so the values must already be of the
// registered types.
void tintKernel(const gfx::render::ShaderRowArgs& a) {
    const float amount = std::get<float>(a.constants[0]);
    const bool invert = std::get<bool>(a.constants[1]);
    for (int i = 0; i < a.count; ++i) {
        const Pixel p = a.inputs[0][i];
        // The colours are premultiplied, so red is inverted against alpha and not against 1. The
        // amount plays no part in that case.
        a.out[i] = {invert ? p.a - p.r : p.r * amount, p.g, p.b, p.a};
    }
}

TEST(EffectClasses, PixelShaderConstantsComeFromThePropertiesMap) {
    // Has to come before the effect is made, because the constructor refuses bytes it does not
    // know, as the last check shows. The values given here are the defaults used when the map has
    // no fitting entry.
    gfx::render::ShaderRegistry::add(kTintBytes, {"tint", 1, {{"amount", 2.0f}, {"invert", false}}, tintKernel});
    auto device = Device();
    PixelShaderEffect shader(std::vector<std::uint8_t>(std::begin(kTintBytes), std::end(kTintBytes)));
    shader.Source1Mapping(SamplerCoordinateMapping::OneToOne);
    EXPECT_EQ(shader.Source1Mapping(), SamplerCoordinateMapping::OneToOne);
    EXPECT_EQ(shader.Source2Mapping(), SamplerCoordinateMapping::Unknown);
    EXPECT_EQ(shader.Source2(), nullptr);
    shader.Source1(SolidBitmap(device, 1, 1, {0.25f, 0, 0, 1}));
    // Draws anew at each call, so it sees the properties as they are then. The numbers used have
    // exact float forms, which allows comparison without a tolerance.
    auto red = [&] {
        auto target = FloatTarget(device, 1, 1);
        auto session = target.CreateDrawingSession();
        session.DrawImage(shader);
        session.Close();
        return ReadFloats(target)[0].r;
    };
    EXPECT_EQ(red(), 0.5f);  // the default amount
    auto properties = shader.Properties();
    // 0.25 * 3 = 0.75. The map was fetched once, and changes made through it reach the next
    // drawing.
    properties.Insert(u"amount", rt::box_value(3.0f));
    EXPECT_EQ(red(), 0.75f);
    properties.Insert(u"amount", rt::box_value(4.0));  // a double is not the constant's type: default
    // Had the 4.0 been converted, the result would be 1. The default of 2 gives 0.5.
    EXPECT_EQ(red(), 0.5f);
    properties.Insert(u"invert", rt::box_value(true));
    // Inverted, red is 1 - 0.25 = 0.75.
    EXPECT_EQ(red(), 0.75f);
    properties.Remove(u"invert");
    // Removing the entry brings back the default, false. The amount in the map is still the
    // double, so its default of 2 applies as well.
    EXPECT_EQ(red(), 0.5f);
    EXPECT_EQ(CodeOf([&] { shader.MaxSamplerOffset(-1); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([] { PixelShaderEffect(std::vector<std::uint8_t>{1, 2, 3}); }), E_INVALIDARG);
}

}  // namespace
