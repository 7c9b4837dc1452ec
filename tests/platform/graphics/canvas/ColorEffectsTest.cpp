// The point-wise colour effects through a real draw: one table of pixel cases against the
// formulas of Direct2D's documentation (evaluated here in double, on straight colour), neutral
// settings bit for bit on float and 8-bit images, and the same bits on every instruction set.
#include <cmath>
#include <functional>
#include <numbers>

#include "CanvasTestUtil.h"
#include "platform/graphics/ChromaKeyEffect.h"
#include "platform/graphics/ContrastEffect.h"
#include "platform/graphics/DiscreteTransferEffect.h"
#include "platform/graphics/ExposureEffect.h"
#include "platform/graphics/GrayscaleEffect.h"
#include "platform/graphics/HueRotationEffect.h"
#include "platform/graphics/InvertEffect.h"
#include "platform/graphics/LuminanceToAlphaEffect.h"
#include "platform/graphics/OpacityEffect.h"
#include "platform/graphics/TableTransferEffect.h"
#include "platform/graphics/TemperatureAndTintEffect.h"
#include "platform/graphics/UnPremultiplyEffect.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;
using ::Windows::Graphics::Effects::IGraphicsEffectSource;

// Straight colour in double, as the formulas take it.
struct Straight {
    // Colour here is not multiplied by a, unlike in Pixel.
    double r, g, b, a;
};
using Formula = std::function<Straight(Straight)>;
using Make = std::function<ICanvasImage(const IGraphicsEffectSource&)>;

// Premultiplied inputs: opaque, half covered, transparent, and colour at the cube's corners.
const std::vector<Pixel> kInputs = {
    {0.2f, 0.4f, 0.6f, 1.0f}, {0.125f, 0.25f, 0.375f, 0.5f}, {0, 0, 0, 0}, {0.9f, 0.05f, 0.3f, 0.9f}, {1, 0, 1, 1},
};

// Works out the premultiplied pixel a formula should give: divide by alpha, apply the formula,
// multiply by the new alpha. With exposure 1, {0.125, 0.25, 0.375, 0.5} becomes straight 0.25,
// 0.5, 0.75, doubles to 0.5, 1, 1.5 and returns as 0.25, 0.5, 0.75 at alpha 0.5. Zero alpha is
// taken as all zeros to avoid dividing by it.
Pixel Expected(const Pixel& in, const Formula& f) {
    const double a = in.a;
    Straight s = a == 0 ? Straight{0, 0, 0, 0} : Straight{in.r / a, in.g / a, in.b / a, a};
    // Transparent pixels go through the formula too, since a transfer table can give them alpha:
    // the table case below turns {0, 0, 0, 0} into {0, 0.5, 0, 1}.
    s = f(s);
    return {float(s.r * s.a), float(s.g * s.a), float(s.b * s.a), float(s.a)};
}

// Draws one row of w pixels into a float target and reads it back. Copy replaces the target's
// pixels rather than blending, so the result is the effect's own output, alpha included.
std::vector<Pixel> Draw(const CanvasDevice& device, const ICanvasImage& image, int w) {
    auto target = FloatTarget(device, w, 1);
    auto session = target.CreateDrawingSession();
    session.DrawImage(image, Vector2{0, 0}, Rect{0, 0, float(w), 1}, 1.0f, CanvasImageInterpolation::Linear,
                      CanvasComposite::Copy);
    // The session is closed before the read so that the drawing is finished when the pixels are
    // fetched.
    session.Close();
    return ReadFloats(target);
}

// Makes a factory for effect E: each call builds a new effect, connects the source and then
// applies set. E is named by the caller and Set is deduced, so the table can pass generic lambdas
// and store factories for different effects in one type.
template <typename E, typename Set>
Make Effect(Set set) {
    return [set](const IGraphicsEffectSource& source) {
        E e;
        e.Source(source);
        set(e);
        // The returned interface holds a reference, which keeps the effect alive after the local e
        // is gone.
        return ICanvasImage(e);
    };
}

// The upper half mirrors the lower one about (1/2, 1/2), where both give 1/2, and the ends 0 and 1
// stay fixed. With k = 0.5, x = 0.2 gives 0.2 * (0.5 + 0.2) = 0.14, and x = 0.8 gives 0.86. With k
// = 0 the curve is x itself.
double ContrastCurve(double x, double k) {  // two quadratics, slope 1 + k at (1/2, 1/2)
    return x <= 0.5 ? x * ((1 - k) + 2 * k * x) : 1 - (1 - x) * ((1 - k) + 2 * k * (1 - x));
}

// The angle is in radians. In each row the constant parts add up to 1 and the cosine and sine
// parts to 0, so greys stay as they are at any angle; keep these sums if a coefficient is touched.
// At angle 0 the matrix is the identity.
Straight HueRotated(Straight s, double angle) {  // the hue-rotation matrix of SVG and Direct2D
    const double c = std::cos(angle), n = std::sin(angle);
    return {(0.213 + c * 0.787 - n * 0.213) * s.r + (0.715 - c * 0.715 - n * 0.715) * s.g +
                (0.072 - c * 0.072 + n * 0.928) * s.b,
            (0.213 - c * 0.213 + n * 0.143) * s.r + (0.715 + c * 0.285 + n * 0.140) * s.g +
                (0.072 - c * 0.072 - n * 0.283) * s.b,
            (0.213 - c * 0.213 - n * 0.787) * s.r + (0.715 - c * 0.715 + n * 0.715) * s.g +
                (0.072 + c * 0.928 + n * 0.072) * s.b,
            s.a};
}

// Distance between straight colours, divided by the cube's diagonal so that black to white is 1.
// From the key (0.25, 0.5, 0.75), the colour (0.2, 0.4, 0.6) is about 0.108 away.
double KeyDistance(Straight s, double r, double g, double b) {
    return std::sqrt((s.r - r) * (s.r - r) + (s.g - g) * (s.g - g) + (s.b - b) * (s.b - b)) / std::sqrt(3.0);
}

// Direct2D's transfer tables over [0, 1]: linear between N + 1 values, or N steps.
double Table(double c, const std::vector<double>& v) {
    // Needs at least two values, since a single one leaves no segment. The cap at n - 1 puts c = 1
    // at the end of the last segment instead of reading past the list. With {0, 0.25, 1} and c =
    // 0.6, n is 2 and k is 1, giving 0.25 + 0.1 * 2 * 0.75 = 0.4.
    c = std::clamp(c, 0.0, 1.0);
    const int n = int(v.size()) - 1;
    const int k = std::min(int(c * n), n - 1);
    return v[std::size_t(k)] + (c - double(k) / n) * n * (v[std::size_t(k) + 1] - v[std::size_t(k)]);
}
// N values split the range into N equal steps, and the cap keeps c = 1 in the last one. With {0.2,
// 0.6, 0.9}, c = 0.4 gives int(1.2) = 1 and so 0.6.
double Discrete(double c, const std::vector<double>& v) {
    c = std::clamp(c, 0.0, 1.0);
    return v[std::size_t(std::min(int(c * double(v.size())), int(v.size()) - 1))];
}

// Each row pairs a factory with the formula its effect must follow. All inputs are drawn as one
// row of pixels, and each output is held against Expected within 2e-6, which leaves room for float
// arithmetic against double.
TEST(ColorEffects, EachEffectComputesItsDocumentedFormula) {
    auto device = Device();
    const int w = int(kInputs.size());
    auto source = FloatBitmap(device, w, 1, kInputs);
    struct Case {
        const char* name;
        Make make;
        Formula formula;
    } cases[] = {
        {"contrast 0.5", Effect<ContrastEffect>([](auto& e) { e.Contrast(0.5f); }),
         [](Straight s) {
             return Straight{ContrastCurve(s.r, 0.5), ContrastCurve(s.g, 0.5), ContrastCurve(s.b, 0.5), s.a};
         }},
        {"contrast -1", Effect<ContrastEffect>([](auto& e) { e.Contrast(-1.0f); }),
         [](Straight s) {
             // At -1 the curve flattens to slope 0 at the middle: below one half it is 2x(1 - x),
             // so 0.2 rises to 0.32.
             return Straight{ContrastCurve(s.r, -1), ContrastCurve(s.g, -1), ContrastCurve(s.b, -1), s.a};
         }},
        {"exposure 1", Effect<ExposureEffect>([](auto& e) { e.Exposure(1.0f); }),
         [](Straight s) {
             // Exposure counts in stops, a factor of 2 to the power of the setting. Nothing is
             // clamped: 0.6 becomes 1.2, which the float target can hold.
             return Straight{s.r * 2, s.g * 2, s.b * 2, s.a};
         }},
        {"exposure -2", Effect<ExposureEffect>([](auto& e) { e.Exposure(-2.0f); }),
         [](Straight s) {
             return Straight{s.r / 4, s.g / 4, s.b / 4, s.a};
         }},
        {"grayscale", Effect<GrayscaleEffect>([](auto&) {}),
         [](Straight s) {
             // The weights add up to 1, so a grey keeps its value; (0.2, 0.4, 0.6) becomes 0.363.
             const double y = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
             return Straight{y, y, y, s.a};
         }},
        {"hue rotation 1 rad", Effect<HueRotationEffect>([](auto& e) { e.Angle(1.0f); }),
         [](Straight s) { return HueRotated(s, 1.0); }},
        {"hue rotation pi", Effect<HueRotationEffect>([](auto& e) { e.Angle(float(std::numbers::pi)); }),
         [](Straight s) { return HueRotated(s, std::numbers::pi); }},
        {"invert", Effect<InvertEffect>([](auto&) {}),
         [](Straight s) {
             // Inverting acts on straight colour, so a half covered 0.25 becomes 0.75 and is
             // stored as 0.375. Transparent pixels stay all zero, because the result is multiplied
             // by their alpha.
             return Straight{1 - s.r, 1 - s.g, 1 - s.b, s.a};
         }},
        {"opacity 0.25", Effect<OpacityEffect>([](auto& e) { e.Opacity(0.25f); }),
         [](Straight s) {
             // Just alpha is scaled here; Expected's final multiplication scales the stored colour
             // with it.
             return Straight{s.r, s.g, s.b, s.a * 0.25};
         }},
        {"luminance to alpha", Effect<LuminanceToAlphaEffect>([](auto&) {}),
         [](Straight s) {
             // These weights differ from the grayscale ones above. The source's own alpha plays no
             // part in the result, and the colour is black.
             return Straight{0, 0, 0, 0.2125 * s.r + 0.7154 * s.g + 0.0721 * s.b};
         }},
        {"chroma key", Effect<ChromaKeyEffect>([](auto& e) {
             e.ColorHdr({0.25f, 0.5f, 0.75f, 1});
         }),
         [](Straight s) {
             // The effect is given no tolerance, so this case also holds its default to 0.1. The
             // second input is exactly the key colour and vanishes, while the first, about 0.108
             // away, just survives.
             return Straight{s.r, s.g, s.b, KeyDistance(s, 0.25, 0.5, 0.75) <= 0.1 ? 0 : s.a};
         }},
        {"chroma key inverted", Effect<ChromaKeyEffect>([](auto& e) {
             e.ColorHdr({0.25f, 0.5f, 0.75f, 1});
             e.InvertAlpha(true);
         }),
         [](Straight s) {
             return Straight{s.r, s.g, s.b, KeyDistance(s, 0.25, 0.5, 0.75) <= 0.1 ? s.a : 0};
         }},
        {"chroma key feathered", Effect<ChromaKeyEffect>([](auto& e) {
             e.ColorHdr({1, 0.1f, 0.4f, 1});
             e.Tolerance(0.5f);
             e.Feather(true);
         }),
         [](Straight s) {
             // Feathering replaces the hard cut with a ramp that reaches full alpha at the
             // tolerance. The fourth input is about 0.046 from this key, so it keeps about 0.093
             // of its alpha.
             return Straight{s.r, s.g, s.b, s.a * std::min(1.0, KeyDistance(s, 1, 0.1, 0.4) / 0.5)};
         }},
        {"table transfer", Effect<TableTransferEffect>([](auto& e) {
             e.RedTable(std::vector<float>{0, 0.25f, 1});
             e.GreenTable(std::vector<float>{0.5f});
             e.BlueTable(std::vector<float>{1, 0.75f, 0.5f, 0});
             // The blue table is set and then disabled, so the formula passes blue through; an
             // effect that still read the table would fail.
             e.BlueDisable(true);
             e.AlphaTable(std::vector<float>{1, 0.5f});
         }),
         [](Straight s) {
             // The one-value green table means a constant, written out as 0.5 because Table needs
             // two values.
             return Straight{Table(s.r, {0, 0.25, 1}), 0.5, s.b, Table(s.a, {1, 0.5})};
         }},
        {"discrete transfer", Effect<DiscreteTransferEffect>([](auto& e) {
             e.RedTable(std::vector<float>{0.2f, 0.6f, 0.9f});
             e.GreenTable(std::vector<float>{0.1f, 1});
             e.AlphaDisable(true);
         }),
         [](Straight s) {
             // No blue table is set, so the default {0, 1} applies, which as a discrete list is a
             // step at one half: blue 0.6 becomes 1. Alpha is disabled and passes through.
             return Straight{Discrete(s.r, {0.2, 0.6, 0.9}), Discrete(s.g, {0.1, 1}), Discrete(s.b, {0, 1}), s.a};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = Draw(device, c.make(source), w);
        for (int i = 0; i < w; ++i)
            expectNear(got[std::size_t(i)], Expected(kInputs[std::size_t(i)], c.formula), 2e-6f, c.name);
    }
}

// The target stores the straight values as they come, with alpha unchanged. Tolerance 0 is
// possible because dividing by 0.5 or 1 is exact in binary, and the transparent pixel must give
// zeros rather than the result of a division by zero.
TEST(ColorEffects, UnPremultiplyHandsOnStraightColour) {
    auto device = Device();
    auto source = FloatBitmap(device, 3, 1, {{0.125f, 0.25f, 0.375f, 0.5f}, {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 1}});
    UnPremultiplyEffect e;
    e.Source(source);
    const auto got = Draw(device, e, 3);
    expectNear(got[0], {0.25f, 0.5f, 0.75f, 0.5f}, 0);
    expectNear(got[1], {0, 0, 0, 0}, 0);
    expectNear(got[2], {0.2f, 0.4f, 0.6f, 1}, 0);
}

// Temperature and tint follow no documented formula; what is held: warmer is redder and less
// blue, a positive tint less green, and luminance stays where it was.
TEST(ColorEffects, TemperatureWarmsAndTintMovesTowardsMagenta) {
    auto device = Device();
    const Pixel grey{0.5f, 0.5f, 0.5f, 1};
    auto source = SolidBitmap(device, 1, 1, grey);
    // Builds a new effect for each pair of settings, so that no setting carries over to the next
    // draw.
    auto draw = [&](float temperature, float tint) {
        TemperatureAndTintEffect e;
        e.Source(source);
        e.Temperature(temperature);
        e.Tint(tint);
        return Draw(device, e, 1)[0];
    };
    const Pixel warm = draw(0.5f, 0), cool = draw(-0.5f, 0), magenta = draw(0, 0.5f), green = draw(0, -0.5f);
    EXPECT_GT(warm.r, grey.r);
    EXPECT_LT(warm.b, grey.b);
    EXPECT_LT(cool.r, grey.r);
    EXPECT_GT(cool.b, grey.b);
    EXPECT_LT(magenta.g, grey.g);
    EXPECT_GT(green.g, grey.g);
    // The weights add up to 1, so the grey source has luminance 0.5, and each shifted colour must
    // come back to that.
    for (const Pixel& p : {warm, cool, magenta, green})
        EXPECT_NEAR(0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b, 0.5, 1e-6);
}

// Neutral settings leave every value as it was, on the float path and on the byte chain of an
// 8-bit bitmap drawn with Copy onto an 8-bit target.
TEST(ColorEffects, NeutralSettingsChangeNoBit) {
    auto device = Device();
    const int w = int(kInputs.size());
    auto floats = FloatBitmap(device, w, 1, kInputs);
    std::vector<std::uint8_t> bytes;
    // Alpha falls from 255 to 66, and the remainder by a + 1 keeps each channel within it. At i =
    // 40 alpha is 135, giving blue 280 % 136 = 8, green 520 % 136 = 112 and red 40.
    for (int i = 0; i < 64; ++i) {  // premultiplied: colour at most alpha
        const std::uint8_t a = std::uint8_t(255 - i * 3);
        bytes.insert(bytes.end(),
                     {std::uint8_t(i * 7 % (a + 1)), std::uint8_t(i * 13 % (a + 1)), std::uint8_t(i % (a + 1)), a});
    }
    auto eight = CanvasBitmap::CreateFromBytes(device, bytes, 64, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                               CanvasAlphaMode::Premultiplied);
    // The empty lambdas leave each effect at its default settings, so this also fixes those
    // defaults as neutral.
    const Make neutral[] = {
        Effect<ContrastEffect>([](auto&) {}),           Effect<ExposureEffect>([](auto&) {}),
        Effect<HueRotationEffect>([](auto&) {}),        Effect<OpacityEffect>([](auto&) {}),
        Effect<TemperatureAndTintEffect>([](auto&) {}), Effect<TableTransferEffect>([](auto&) {}),
    };
    for (const Make& make : neutral) {
        const auto got = Draw(device, make(floats), w);
        // Compared for equality, with no tolerance as in the formula test.
        for (int i = 0; i < w; ++i) EXPECT_EQ(got[std::size_t(i)], kInputs[std::size_t(i)]) << i;
        CanvasRenderTarget target(device, 64, 1, 96.0f);
        auto session = target.CreateDrawingSession();
        session.DrawImage(make(eight), Vector2{0, 0}, Rect{0, 0, 64, 1}, 1.0f, CanvasImageInterpolation::Linear,
                          CanvasComposite::Copy);
        session.Close();
        const auto out = target.GetPixelBytes();
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin(), out.end()));
    }
}

// A chain of every kernel gives the same bits on every instruction set, on floats and on the
// 8-bit levels.
TEST(ColorEffects, EveryInstructionSetGivesTheSameBits) {
    auto device = Device();
    // Alpha and the three colours cycle with periods 11, 17, 7 and 5, so no combination of the
    // four counters comes twice in 700 pixels. Each eleventh pixel is transparent, which brings in
    // the zero alpha case.
    std::vector<Pixel> pixels;
    for (int i = 0; i < 700; ++i) {
        const float a = float(i % 11) / 10.0f;
        pixels.push_back({a * float(i % 17) / 16.0f, a * float(i % 7) / 6.0f, a * float(i % 5) / 4.0f, a});
    }
    auto source = FloatBitmap(device, 700, 1, pixels);
    // The effects form one chain: contrast, chroma key, hue rotation, table transfer,
    // unpremultiply. Drawing the last one pulls the pixels through all five.
    ContrastEffect contrast;
    contrast.Source(source);
    contrast.Contrast(0.7f);
    ChromaKeyEffect key;
    key.Source(contrast);
    key.ColorHdr({0.5f, 0.5f, 0.25f, 1});
    key.Tolerance(0.3f);
    key.Feather(true);
    HueRotationEffect hue;
    hue.Source(key);
    hue.Angle(2.0f);
    TableTransferEffect table;
    table.Source(hue);
    table.RedTable(std::vector<float>{0, 0.7f, 0.2f, 1});
    table.AlphaTable(std::vector<float>{0.1f, 1});
    UnPremultiplyEffect straight;
    straight.Source(table);
    for (auto precision : {CanvasBufferPrecision::Precision32Float, CanvasBufferPrecision::Precision8UIntNormalized}) {
        // The loop copies interface references, not effects, so the precision is set on the
        // chained objects themselves. It is set on each one so that the whole chain works at the
        // precision under test.
        for (ICanvasEffect e : {ICanvasEffect(contrast), ICanvasEffect(key), ICanvasEffect(hue), ICanvasEffect(table),
                                ICanvasEffect(straight)})
            e.BufferPrecision(graphics::ToReference(std::optional(precision)));
        // The first callable makes the draw to be repeated, and the second receives a result
        // together with the baseline's.
        gfx::render::test::compareWithBaselineIsa(
            [&] { return Draw(device, straight, 700); },
            [](const std::vector<Pixel>& got, const std::vector<Pixel>& baseline) {
                // A comparison of memory is stricter than one of floats: it tells 0 from -0 and
                // accepts equal NaN bits.
                EXPECT_EQ(std::memcmp(got.data(), baseline.data(), got.size() * sizeof(Pixel)), 0);
            });
    }
}

}  // namespace

namespace {

// Opaque 8-bit sources read the transfer lists from tables of the 256 levels; they must give the
// bytes the lists give the same values held as floats.
TEST(ColorEffects, TransferListsOnTheEightBitLevelsGiveTheFormulasBytes) {
    // The same 512 pixels are held once as bytes and once as floats, drawn through the same effect
    // and compared as bytes.
    auto device = Device();
    std::vector<std::uint8_t> bytes;
    std::vector<Pixel> floats;
    for (int i = 0; i < 512; ++i) {
        // The first 256 pixels are opaque and the rest have alphas from 200 to 249, so the row
        // crosses from one kind to the other: i = 256 gives 206.
        const std::uint8_t a = i < 256 ? 255 : std::uint8_t(200 + i % 50);  // an opaque segment, then another
        // No channel exceeds alpha, as premultiplied colour requires. In the opaque half blue runs
        // through all 256 levels and red runs back from 255; at i = 10 they are 10 and 245, with
        // green 70. In the other half blue equals alpha and red is 0.
        const std::uint8_t b = std::uint8_t(std::min<int>(i, a)), g = std::uint8_t((i * 7) % (a + 1)),
                           r = std::uint8_t(a - b);
        bytes.insert(bytes.end(), {b, g, r, a});
        const float k = 1.0f / 255.0f;  // as the 8-bit loads scale
        // Bytes go in as b, g, r, a but a Pixel takes r, g, b, a. The multiplication by 1/255
        // matters, as a division by 255 can round differently in the last bit.
        floats.push_back({r * k, g * k, b * k, a * k});
    }
    auto eight = CanvasBitmap::CreateFromBytes(device, bytes, 512, 1, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                               CanvasAlphaMode::Premultiplied);
    auto wide = FloatBitmap(device, 512, 1, floats);
    for (bool discrete : {false, true}) {
        auto draw = [&](const IGraphicsEffectSource& source) {
            // Held as the common interface so that precision and drawing are written once; the as
            // calls below reach the same object to set its lists.
            ICanvasEffect e = discrete ? ICanvasEffect(DiscreteTransferEffect()) : ICanvasEffect(TableTransferEffect());
            if (discrete) {
                auto d = e.as<DiscreteTransferEffect>();
                // Red and alpha get lists while green and blue keep their defaults.
                d.Source(source), d.RedTable(std::vector<float>{0.9f, 0.1f, 0.5f}),
                    d.AlphaTable(std::vector<float>{0.5f, 1});
            } else {
                // Here green has the list instead of red.
                auto t = e.as<TableTransferEffect>();
                t.Source(source), t.GreenTable(std::vector<float>{0.3f, 1, 0}),
                    t.AlphaTable(std::vector<float>{0.5f, 1});
            }
            // Both sources run at 8-bit precision, so a difference in the output comes from how
            // the lists are read and not from a different working precision.
            e.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision::Precision8UIntNormalized)));
            CanvasRenderTarget target(device, 512, 1, 96.0f);
            auto session = target.CreateDrawingSession();
            session.DrawImage(e, Vector2{0, 0}, Rect{0, 0, 512, 1}, 1.0f, CanvasImageInterpolation::Linear,
                              CanvasComposite::Copy);
            session.Close();
            return target.GetPixelBytes();
        };
        // The lambda is the same for both draws; the source's format is all that differs between
        // them.
        const auto tabled = draw(eight), formula = draw(wide);
        EXPECT_TRUE(std::equal(tabled.begin(), tabled.end(), formula.begin(), formula.end())) << discrete;
    }
}

}  // namespace
