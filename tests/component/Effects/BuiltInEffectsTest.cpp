// The built-in record/realizer pairs over one table of kinds (statics, clone, equality, reset,
// the realizer table), then each effect's graph and its pixels through a real draw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/AddBackgroundColorEffectData.h"
#include "component/Effects/BuiltIn/AddNoiseEffectData.h"
#include "component/Effects/BuiltIn/BlendWithColorEffectData.h"
#include "component/Effects/BuiltIn/ChromaKeyEffectData.h"
#include "component/Effects/BuiltIn/ChromaKeyEffectRealizer.h"
#include "component/Effects/BuiltIn/ClampEffectData.h"
#include "component/Effects/BuiltIn/ClampEffectRealizer.h"
#include "component/Effects/BuiltIn/ColorizeEffectData.h"
#include "component/Effects/BuiltIn/ContrastEffectData.h"
#include "component/Effects/BuiltIn/ContrastEffectRealizer.h"
#include "component/Effects/BuiltIn/CurvesEffectData.h"
#include "component/Effects/BuiltIn/DirectionalBlurEffectData.h"
#include "component/Effects/BuiltIn/DirectionalBlurEffectRealizer.h"
#include "component/Effects/BuiltIn/EdgeDetectionEffectData.h"
#include "component/Effects/BuiltIn/EdgeDetectionEffectRealizer.h"
#include "component/Effects/BuiltIn/EmbossEffectData.h"
#include "component/Effects/BuiltIn/EmbossEffectRealizer.h"
#include "component/Effects/BuiltIn/ExposureEffectData.h"
#include "component/Effects/BuiltIn/ExposureEffectRealizer.h"
#include "component/Effects/BuiltIn/GaussianBlurEffectData.h"
#include "component/Effects/BuiltIn/GrayscaleEffectData.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectData.h"
#include "component/Effects/BuiltIn/HueRotationEffectData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectData.h"
#include "component/Effects/BuiltIn/InvertEffectData.h"
#include "component/Effects/BuiltIn/LevelsEffectData.h"
#include "component/Effects/BuiltIn/MorphologyEffectData.h"
#include "component/Effects/BuiltIn/OpacityEffectData.h"
#include "component/Effects/BuiltIn/PosterizeEffectData.h"
#include "component/Effects/BuiltIn/SaturationEffectData.h"
#include "component/Effects/BuiltIn/SepiaEffectData.h"
#include "component/Effects/BuiltIn/SharpenEffectData.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectData.h"
#include "component/Effects/BuiltIn/TintEffectData.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.h"
#include "component/Effects/BuiltIn/VibranceEffectData.h"
#include "component/Effects/BuiltIn/VignetteEffectData.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/module/Module.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/CropEffect.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using Combined::EffectRealizerTable;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::Effects::ChromaKeyEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ContrastEffect;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::DirectionalBlurEffect;
using ::Microsoft::Graphics::Canvas::Effects::EdgeDetectionEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::EmbossEffect;
using ::Microsoft::Graphics::Canvas::Effects::ExposureEffect;

// Double and float forms are both needed: amounts, angles and radii are set as doubles, while
// colour vectors and transform matrices hold floats, so a NaN component there has to be a float
// from the start.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr CanvasColorSpace ScRgb = CanvasColorSpace::ScRgb;

// Each call builds a new view over the moved vector, so two calls with equal points still give two
// list objects. An empty argument gives an empty list and not a null one, which is how the curves
// row tells "no points" apart from "no list".
Impl::CurvePoints Points(std::vector<::Windows::Foundation::Numerics::Vector2> points) {
    return rt::make<rt::collections::vector_view<::Windows::Foundation::Numerics::Vector2>>(std::move(points));
}

::Windows::Foundation::IReference<CanvasColorSpace> Boxed(CanvasColorSpace space) {
    // The optional is filled here, so this helper cannot yield the null colour space. Rows that
    // want null pass nullptr themselves, because null and a boxed value count as different
    // settings.
    return graphics::ToReference(std::optional(space));
}

using Change = std::function<void(const IEffectData&)>;
using Adjustment = BuiltIn::HueSaturationEffectAdjustmentData;

// One kind: its class name, type id, published range constants in order, and one change per own
// property (the last one stores a NaN, when the kind has a floating-point property).
struct Kind {
    // Points at a string literal, so the row need not own it. The same name drives activation and
    // labels the failure trace.
    const char16_t* dataClass;
    rt::guid effectTypeId;
    // Receives the activation factory, which also answers for the statics interface of the kind.
    // Kinds that publish no bounds can use this call to check other statics and then return an
    // empty list.
    std::function<std::vector<double>(const rt::IInspectable& statics)> range;
    // Compared with the result of range as a whole vector, so length, order and exact double
    // values must all match. The order in the row has to follow the order in which its lambda
    // reads the statics.
    std::vector<double> expectedRange;
    // Each entry is applied to its own fresh clone of a default record and must make that clone
    // unequal without help from the others. An entry that happens to store the default value
    // therefore fails the test. When holdsNaN is true the NaN entry must stay last, because the
    // contract test picks it with back().
    std::vector<Change> changes;
    // Stores a value far outside the range and says whether the getter gives it back.
    std::function<bool(const IEffectData&)> keepsOutOfRange;
    // These flags come last and have defaults, so a row lists them only when it differs. They are
    // filled by position: a row that needs the third must also spell out the first two. The 2D
    // transform is the kind that sets this one to false.
    bool canHaveEffectMask = true;
    // False for the posterize row, whose changes store booleans and integers, and for the curves
    // row, whose last change is an enum value. The NaN checks are skipped for them, since back()
    // would hand over an ordinary change.
    bool holdsNaN = true;
    // The NaN change sits in a list, which equals itself by identity before any entry is read.
    bool nanInAList = false;
};

// A kind whose Amount publishes both bounds: its other properties' changes, then a NaN Amount.
template <typename Data, typename Statics>
Kind AmountKind(const char16_t* dataClass, std::vector<double> range, std::vector<Change> changes) {
    using Record = typename Data::class_type;
    // Appended after the caller's changes so that it ends up at back(), where the contract test
    // looks for the NaN. A kind with nothing but an Amount passes an empty list and still gets
    // this one change.
    changes.push_back([](const IEffectData& r) { r.as<Record>().Amount(kNaN); });
    return {dataClass,
            Data::kEffectTypeId,
            [](const rt::IInspectable& s) {
                // The factory is cast to the statics interface given as a template argument, so a
                // wrong pairing of Data and Statics shows up as a failed cast when the row is run.
                const auto statics = s.as<Statics>();
                return std::vector{statics.MinAmount(), statics.MaxAmount()};
            },
            std::move(range),
            std::move(changes),
            [](const IEffectData& r) {
                // -7.5 lies outside every range passed to this helper, the widest being -1..1 and
                // 0..2. It is also exact in binary, so the plain == is not disturbed by rounding.
                r.as<Record>().Amount(-7.5);
                return r.as<Record>().Amount() == -7.5;
            }};
}

// Builds the whole table anew on every call. The contract test calls it once for its outer loop
// and once more for each kind in it, so rows must not carry state from one use to the next. To add
// a kind, supply one change per own property, with the NaN last if it can hold one.
std::vector<Kind> Kinds() {
    return {
        AmountKind<Impl::ContrastEffectData, BuiltIn::IContrastEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.ContrastEffectData", {-1, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::ContrastEffectData>().ClampInput(false); }}),
        AmountKind<Impl::ExposureEffectData, BuiltIn::IExposureEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData", {-1, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::ExposureEffectData>().ClampOutput(true); }}),
        AmountKind<Impl::GrayscaleEffectData, BuiltIn::IGrayscaleEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.GrayscaleEffectData", {0, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::GrayscaleEffectData>().UseDefaultGrayscaleRgbWeights(false); },
             // Compared although the default weights are in use.
             [](const IEffectData& r) {
                 // Weights count in the comparison even while UseDefaultGrayscaleRgbWeights makes
                 // them irrelevant to the picture. Equality is about the stored fields and not
                 // about what would be drawn.
                 r.as<BuiltIn::GrayscaleEffectData>().GrayscaleRgbWeights({1, 1, 1});
             }}),
        AmountKind<Impl::HueRotationEffectData, BuiltIn::IHueRotationEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.HueRotationEffectData", {-1, 1}, {}),
        {u"OrvinellComponent.Effects.BuiltIn.HighlightsAndShadowsEffectData",
         Impl::HighlightsAndShadowsEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // The transition radius publishes just an upper bound, so seven values are read:
             // three pairs and then the 30 that ends the expected list.
             const auto statics = s.as<BuiltIn::IHighlightsAndShadowsEffectDataStatics>();
             return std::vector{statics.MinHighlights(),      statics.MaxHighlights(), statics.MinShadows(),
                                statics.MaxShadows(),         statics.MinClarity(),    statics.MaxClarity(),
                                statics.MaxTransitionRadius()};
         },
         {-1, 1, -1, 1, -1, 1, 30},
         {[](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().Highlights(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().Shadows(-0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().Clarity(0.1); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().TransitionRadius(3); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().ClampOutput(false); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().ClampOutputStart(0.1); },
          [](const IEffectData& r) { r.as<BuiltIn::HighlightsAndShadowsEffectData>().ClampOutputEnd(kNaN); }},
         [](const IEffectData& r) {
             // A negative radius has no published lower bound to break, yet the record must still
             // return -4 unchanged. Limiting values is left to the realizers, as the effect tests
             // further down show.
             r.as<BuiltIn::HighlightsAndShadowsEffectData>().TransitionRadius(-4);
             return r.as<BuiltIn::HighlightsAndShadowsEffectData>().TransitionRadius() == -4;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.HueSaturationEffectData",
         Impl::HueSaturationEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // No published bounds; the hue range statics instead.
             const auto statics = s.as<BuiltIn::IHueSaturationEffectDataStatics>();
             // These checks run when the contract test asks for the range. The empty vector
             // returned afterwards then matches the empty expected range of this row.
             EXPECT_EQ(statics.DefaultHueRange().W, 0.25f);
             EXPECT_EQ(statics.GetColorRangeCenterHue(3), 0.5f);
             return std::vector<double>{};
         },
         {},
         {[](const IEffectData& r) {
              // An empty list must already compare unequal to the default adjustments, so the
              // length of the list counts and not just the entries the two lists share.
              r.as<BuiltIn::HueSaturationEffectData>().Adjustments(rt::make_vector_view<Adjustment>({}));
          },
          [](const IEffectData& r) {
              // The NaN goes into an adjustment inside the list and not into the record itself.
              // The record then equals itself, because it holds one and the same list, while its
              // clone must compare unequal. That can hold only if the clone has a list of its own,
              // whose NaN entry is really compared.
              const Adjustment a = rt::make<Impl::HueSaturationEffectAdjustmentData>();
              a.HueAmount(kNaN);
              r.as<BuiltIn::HueSaturationEffectData>().Adjustments(rt::make_vector_view<Adjustment>({a}));
          }},
         [](const IEffectData& r) {
             const Adjustment a = rt::make<Impl::HueSaturationEffectAdjustmentData>();
             a.LightnessAmount(-7.5);
             r.as<BuiltIn::HueSaturationEffectData>().Adjustments(rt::make_vector_view<Adjustment>({a}));
             // Comparing the two adjustments with == tests object identity, so the getter must
             // hand back the very adjustment that was stored and not an equal copy. The second
             // half checks that its out-of-range lightness survived.
             return r.as<BuiltIn::HueSaturationEffectData>().Adjustments().GetAt(0) == a && a.LightnessAmount() == -7.5;
         },
         true,
         true,
         true},
        {u"OrvinellComponent.Effects.BuiltIn.GaussianBlurEffectData",
         Impl::GaussianBlurEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // One value only: the statics are asked for a maximum radius and no minimum. The same
             // shape returns for the directional blur.
             return std::vector{s.as<BuiltIn::IGaussianBlurEffectDataStatics>().MaxBlurRadius()};
         },
         {750},
         {[](const IEffectData& r) { r.as<BuiltIn::GaussianBlurEffectData>().BlurRadius(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::GaussianBlurEffectData>().BlurRadius(-1);
             return r.as<BuiltIn::GaussianBlurEffectData>().BlurRadius() == -1;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.ChromaKeyEffectData",
         Impl::ChromaKeyEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::IChromaKeyEffectDataStatics>();
             return std::vector{statics.MinTolerance(), statics.MaxTolerance()};
         },
         {0, 1},
         {[](const IEffectData& r) {
              r.as<BuiltIn::ChromaKeyEffectData>().Color({0, 1, 0, 0.5f});
          },
          [](const IEffectData& r) { r.as<BuiltIn::ChromaKeyEffectData>().ColorColorSpace(nullptr); },
          [](const IEffectData& r) {
              // The default colour space is a boxed sRGB, as the chroma key test below verifies.
              // Null and scRGB are therefore two separate changes, one testing presence and the
              // other the boxed value.
              r.as<BuiltIn::ChromaKeyEffectData>().ColorColorSpace(
                  graphics::ToReference(std::optional(CanvasColorSpace::ScRgb)));
          },
          [](const IEffectData& r) { r.as<BuiltIn::ChromaKeyEffectData>().Feather(true); },
          [](const IEffectData& r) { r.as<BuiltIn::ChromaKeyEffectData>().InvertAlpha(true); },
          [](const IEffectData& r) { r.as<BuiltIn::ChromaKeyEffectData>().Tolerance(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::ChromaKeyEffectData>().Tolerance(-0.5);
             return r.as<BuiltIn::ChromaKeyEffectData>().Tolerance() == -0.5;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.ClampEffectData",
         Impl::ClampEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // No bounds are published here, so the row checks a default instead. Uniform limits
             // being on by default is also what makes UniformRgb(false) below a real change.
             EXPECT_TRUE(s.as<BuiltIn::IClampEffectDataStatics>().Create().as<BuiltIn::ClampEffectData>().UniformRgb());
             return std::vector<double>{};
         },
         {},
         {[](const IEffectData& r) { r.as<BuiltIn::ClampEffectData>().UniformRgb(false); },
          [](const IEffectData& r) { r.as<BuiltIn::ClampEffectData>().ClampAlphaEnd(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::ClampEffectData>().ClampBlueEnd(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::ClampEffectData>().ClampRedStart(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::ClampEffectData>().ClampGreenEnd(-3);
             return r.as<BuiltIn::ClampEffectData>().ClampGreenEnd() == -3;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.EmbossEffectData",
         Impl::EmbossEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) { return std::vector{s.as<BuiltIn::IEmbossEffectDataStatics>().MaxAmount()}; },
         {10},
         {[](const IEffectData& r) { r.as<BuiltIn::EmbossEffectData>().Angle(1); },
          [](const IEffectData& r) { r.as<BuiltIn::EmbossEffectData>().Amount(kNaN); }},
         [](const IEffectData& r) {
             // 40 is four times the published maximum of 10. The record keeps it, and the emboss
             // test below shows the realizer cutting 12 down to 10.
             r.as<BuiltIn::EmbossEffectData>().Amount(40);
             return r.as<BuiltIn::EmbossEffectData>().Amount() == 40;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.DirectionalBlurEffectData",
         Impl::DirectionalBlurEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             return std::vector{s.as<BuiltIn::IDirectionalBlurEffectDataStatics>().MaxBlurRadius()};
         },
         {750},
         {[](const IEffectData& r) { r.as<BuiltIn::DirectionalBlurEffectData>().BlurRadius(5); },
          [](const IEffectData& r) { r.as<BuiltIn::DirectionalBlurEffectData>().Angle(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::DirectionalBlurEffectData>().BlurRadius(-1);
             return r.as<BuiltIn::DirectionalBlurEffectData>().BlurRadius() == -1;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.EdgeDetectionEffectData",
         Impl::EdgeDetectionEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::IEdgeDetectionEffectDataStatics>();
             return std::vector{statics.MaxAmount(), statics.MaxBlurRadius()};
         },
         {1, 30},
         {[](const IEffectData& r) { r.as<BuiltIn::EdgeDetectionEffectData>().Mode(1); },
          [](const IEffectData& r) { r.as<BuiltIn::EdgeDetectionEffectData>().OverlayEdges(true); },
          [](const IEffectData& r) { r.as<BuiltIn::EdgeDetectionEffectData>().BlurRadius(2); },
          [](const IEffectData& r) { r.as<BuiltIn::EdgeDetectionEffectData>().Amount(kNaN); }},
         [](const IEffectData& r) {
             // A mode number that the realizer does not know is stored like any other. The edge
             // detection cases below show that modes -1 and 2 are drawn as Sobel, so the fallback
             // is decided at realization and not in the record.
             r.as<BuiltIn::EdgeDetectionEffectData>().Mode(7);
             return r.as<BuiltIn::EdgeDetectionEffectData>().Mode() == 7;
         }},
        AmountKind<Impl::OpacityEffectData, BuiltIn::IOpacityEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.OpacityEffectData", {0, 1}, {}),
        AmountKind<Impl::VibranceEffectData, BuiltIn::IVibranceEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.VibranceEffectData", {-1, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::VibranceEffectData>().PreserveSkinTones(false); }}),
        {u"OrvinellComponent.Effects.BuiltIn.SepiaEffectData",
         Impl::SepiaEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::ISepiaEffectDataStatics>();
             return std::vector{statics.MinAmount(), statics.MaxAmount(), statics.MinIntensity(),
                                statics.MaxIntensity()};
         },
         {0, 1, 0, 1},
         {[](const IEffectData& r) { r.as<BuiltIn::SepiaEffectData>().Amount(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::SepiaEffectData>().Intensity(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::SepiaEffectData>().Intensity(-2);
             return r.as<BuiltIn::SepiaEffectData>().Intensity() == -2;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.TemperatureAndTintEffectData",
         Impl::TemperatureAndTintEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::ITemperatureAndTintEffectDataStatics>();
             return std::vector{statics.MinTemperature(), statics.MaxTemperature(), statics.MinTint(),
                                statics.MaxTint()};
         },
         {-1, 1, -1, 1},
         {[](const IEffectData& r) { r.as<BuiltIn::TemperatureAndTintEffectData>().Temperature(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::TemperatureAndTintEffectData>().Tint(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::TemperatureAndTintEffectData>().Temperature(3);
             return r.as<BuiltIn::TemperatureAndTintEffectData>().Temperature() == 3;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.SharpenEffectData",
         Impl::SharpenEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::ISharpenEffectDataStatics>();
             return std::vector{statics.MinAmount(), statics.MaxAmount(), statics.MinThreshold(),
                                statics.MaxThreshold()};
         },
         {0, 1, 0, 1},
         {[](const IEffectData& r) { r.as<BuiltIn::SharpenEffectData>().Threshold(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::SharpenEffectData>().Amount(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::SharpenEffectData>().Amount(2);
             return r.as<BuiltIn::SharpenEffectData>().Amount() == 2;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.MorphologyEffectData",
         Impl::MorphologyEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::IMorphologyEffectDataStatics>();
             // The default of 1 matters to this row: Mode(0) in the changes below would prove
             // nothing if 0 were what a new record holds.
             EXPECT_EQ(statics.Create().as<BuiltIn::MorphologyEffectData>().Mode(), 1) << "dilate by default";
             return std::vector{statics.MinSize(), statics.MaxSize()};
         },
         {1, 100},
         {[](const IEffectData& r) { r.as<BuiltIn::MorphologyEffectData>().Mode(0); },
          [](const IEffectData& r) { r.as<BuiltIn::MorphologyEffectData>().Height(3); },
          [](const IEffectData& r) { r.as<BuiltIn::MorphologyEffectData>().Width(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::MorphologyEffectData>().Width(1000);
             return r.as<BuiltIn::MorphologyEffectData>().Width() == 1000;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.Transform2DEffectData",
         Impl::Transform2DEffectData::kEffectTypeId,
         [](const rt::IInspectable&) { return std::vector<double>{}; },
         {},
         {[](const IEffectData& r) {
              // The identity matrix with a shift of 5 in x, so a single one of the six matrix
              // entries sets it apart from a plain identity.
              r.as<BuiltIn::Transform2DEffectData>().Transform({1, 0, 0, 1, 5, 0});
          },
          [](const IEffectData& r) { r.as<BuiltIn::Transform2DEffectData>().UseAutoInterpolationMode(false); },
          [](const IEffectData& r) {
              r.as<BuiltIn::Transform2DEffectData>().InterpolationMode(CanvasImageInterpolation::Anisotropic);
          },
          [](const IEffectData& r) { r.as<BuiltIn::Transform2DEffectData>().BorderMode(EffectBorderMode::Soft); },
          [](const IEffectData& r) {
              // One NaN entry is enough to make the whole matrix unequal, even to an identical
              // copy of itself. It has to be the float constant because matrix entries are floats.
              r.as<BuiltIn::Transform2DEffectData>().Transform({kNaNf, 0, 0, 1, 0, 0});
          }},
         [](const IEffectData& r) {
             // A matrix whose linear part is all zeros cannot be inverted, and its offsets are
             // huge. The record must still accept it. Comparing M31 with 1e30f is exact, since the
             // same float goes in and comes out.
             r.as<BuiltIn::Transform2DEffectData>().Transform({0, 0, 0, 0, 1e30f, -1e30f});
             return r.as<BuiltIn::Transform2DEffectData>().Transform().M31 == 1e30f;
         },
         false},
        AmountKind<Impl::InvertEffectData, BuiltIn::IInvertEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.InvertEffectData", {0, 1}, {}),
        AmountKind<Impl::SaturationEffectData, BuiltIn::ISaturationEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.SaturationEffectData", {0, 2},
            {[](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().AmountR(0.5); },
             [](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().AmountG(0.5); },
             [](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().AmountB(0.5); },
             [](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().SaturationTarget(2); },
             [](const IEffectData& r) {
                 r.as<BuiltIn::SaturationEffectData>().TargetColor({1, 0, 0, 0.5f});
             },
             [](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().TargetColorColorSpace(nullptr); },
             [](const IEffectData& r) {
                 // This change and the null one before it must both differ from a fresh record, so
                 // the default target colour space can be neither null nor scRGB.
                 r.as<BuiltIn::SaturationEffectData>().TargetColorColorSpace(
                     graphics::ToReference(std::optional(CanvasColorSpace::ScRgb)));
             },
             [](const IEffectData& r) { r.as<BuiltIn::SaturationEffectData>().ClampOutput(false); }}),
        {u"OrvinellComponent.Effects.BuiltIn.PosterizeEffectData",
         Impl::PosterizeEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // The counts are converted to double because the table compares every range as a
             // vector of doubles. Whole numbers as small as 2 and 256 convert without loss.
             const auto statics = s.as<BuiltIn::IPosterizeEffectDataStatics>();
             return std::vector<double>{double(statics.MinValueCount()), double(statics.MaxValueCount())};
         },
         {2, 256},
         {[](const IEffectData& r) { r.as<BuiltIn::PosterizeEffectData>().UniformRgb(false); },
          [](const IEffectData& r) { r.as<BuiltIn::PosterizeEffectData>().RedValueCount(8); },
          [](const IEffectData& r) { r.as<BuiltIn::PosterizeEffectData>().GreenValueCount(8); },
          [](const IEffectData& r) { r.as<BuiltIn::PosterizeEffectData>().BlueValueCount(8); },
          [](const IEffectData& r) { r.as<BuiltIn::PosterizeEffectData>().EffectColorSpace(3); }},
         [](const IEffectData& r) {
             // A negative count makes no sense to an effect, but the record has to keep the sign
             // and give back -5 without raising it to the minimum of 2.
             r.as<BuiltIn::PosterizeEffectData>().RedValueCount(-5);
             return r.as<BuiltIn::PosterizeEffectData>().RedValueCount() == -5;
         },
         true,
         false},
        {u"OrvinellComponent.Effects.BuiltIn.LevelsEffectData",
         Impl::LevelsEffectData::kEffectTypeId,
         [](const rt::IInspectable&) { return std::vector<double>{}; },
         {},
         {[](const IEffectData& r) {
              r.as<BuiltIn::LevelsEffectData>().RedStartPointMapping({0.1f, 0});
          },
          [](const IEffectData& r) {
              r.as<BuiltIn::LevelsEffectData>().GreenEndPointMapping({0.9f, 1});
          },
          [](const IEffectData& r) { r.as<BuiltIn::LevelsEffectData>().BlueGamma(2); },
          [](const IEffectData& r) {
              r.as<BuiltIn::LevelsEffectData>().AlphaEndPointMapping({1, 0.5f});
          },
          [](const IEffectData& r) {
              r.as<BuiltIn::LevelsEffectData>().ValueStartPointMapping({0, 0.2f});
          },
          [](const IEffectData& r) { r.as<BuiltIn::LevelsEffectData>().ClampInput(true); },
          [](const IEffectData& r) { r.as<BuiltIn::LevelsEffectData>().ClampOutput(true); },
          [](const IEffectData& r) { r.as<BuiltIn::LevelsEffectData>().ClampBeforeValueAdjustment(true); },
          [](const IEffectData& r) { r.as<BuiltIn::LevelsEffectData>().EffectColorSpace(0); },
          [](const IEffectData& r) {
              // This entry must stay last in the list, after the mapping, clamp and colour space
              // changes. The tests of NaN behaviour would otherwise use an ordinary value and fail
              // on the clone comparison.
              r.as<BuiltIn::LevelsEffectData>().ValueGamma(std::numeric_limits<float>::quiet_NaN());
          }},
         [](const IEffectData& r) {
             r.as<BuiltIn::LevelsEffectData>().RedGamma(-3);
             return r.as<BuiltIn::LevelsEffectData>().RedGamma() == -3;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.VignetteEffectData",
         Impl::VignetteEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::IVignetteEffectDataStatics>();
             return std::vector{statics.MinAmount(), statics.MaxAmount(), statics.MinStrength(), statics.MaxStrength()};
         },
         {0, 1, 0, 1},
         {[](const IEffectData& r) {
              r.as<BuiltIn::VignetteEffectData>().Color({1, 1, 1, 1});
          },
          [](const IEffectData& r) { r.as<BuiltIn::VignetteEffectData>().ColorColorSpace(nullptr); },
          [](const IEffectData& r) { r.as<BuiltIn::VignetteEffectData>().Amount(0.25); },
          [](const IEffectData& r) { r.as<BuiltIn::VignetteEffectData>().Strength(kNaN); }},
         [](const IEffectData& r) {
             // 1.7 has no exact binary form, so this == holds only if the value travels as a
             // double all the way. Rounding it to a float in the record would change it and fail
             // the check, which the exact values used in other rows could not reveal.
             r.as<BuiltIn::VignetteEffectData>().Strength(1.7);
             return r.as<BuiltIn::VignetteEffectData>().Strength() == 1.7;
         }},
        AmountKind<Impl::TintEffectData, BuiltIn::ITintEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.TintEffectData", {0, 1},
            {[](const IEffectData& r) {
                 r.as<BuiltIn::TintEffectData>().Color({1, 1, 1, 1});
             },
             [](const IEffectData& r) { r.as<BuiltIn::TintEffectData>().ColorColorSpace(nullptr); },
             [](const IEffectData& r) { r.as<BuiltIn::TintEffectData>().WhiteLevelCompensationMode(4); },
             [](const IEffectData& r) { r.as<BuiltIn::TintEffectData>().WhiteLevelScale(2); },
             [](const IEffectData& r) { r.as<BuiltIn::TintEffectData>().ClampOutput(true); }}),
        {u"OrvinellComponent.Effects.BuiltIn.AddBackgroundColorEffectData",
         Impl::AddBackgroundColorEffectData::kEffectTypeId,
         [](const rt::IInspectable&) { return std::vector<double>{}; },
         {},
         {[](const IEffectData& r) {
              // Changes include a lower alpha, a null colour space and a boxed scRGB, so the
              // comparison has to cover the fourth vector component as well as both forms of the
              // reference.
              r.as<BuiltIn::AddBackgroundColorEffectData>().Color({0, 0, 0, 0.5f});
          },
          [](const IEffectData& r) { r.as<BuiltIn::AddBackgroundColorEffectData>().ColorColorSpace(nullptr); },
          [](const IEffectData& r) { r.as<BuiltIn::AddBackgroundColorEffectData>().ColorColorSpace(Boxed(ScRgb)); },
          [](const IEffectData& r) {
              r.as<BuiltIn::AddBackgroundColorEffectData>().Color({kNaNf, 0, 0, 1});
          }},
         [](const IEffectData& r) {
             // Components below 0 and above 1 are kept. W is the one read back because alpha is
             // the component most easily forced into 0..1.
             r.as<BuiltIn::AddBackgroundColorEffectData>().Color({2, -1, 0, 7});
             return r.as<BuiltIn::AddBackgroundColorEffectData>().Color().W == 7;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.BlendWithColorEffectData",
         Impl::BlendWithColorEffectData::kEffectTypeId,
         [](const rt::IInspectable&) { return std::vector<double>{}; },
         {},
         {[](const IEffectData& r) {
              r.as<BuiltIn::BlendWithColorEffectData>().Color({0, 1, 0, 1});
          },
          [](const IEffectData& r) { r.as<BuiltIn::BlendWithColorEffectData>().ColorColorSpace(nullptr); },
          [](const IEffectData& r) {
              r.as<BuiltIn::BlendWithColorEffectData>().BlendMode(BuiltIn::EffectBlendMode::Add);
          },
          [](const IEffectData& r) { r.as<BuiltIn::BlendWithColorEffectData>().ColorBelow(true); },
          [](const IEffectData& r) { r.as<BuiltIn::BlendWithColorEffectData>().ColorOpacity(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::BlendWithColorEffectData>().ClampInput(true); },
          [](const IEffectData& r) { r.as<BuiltIn::BlendWithColorEffectData>().CurrentImageOpacity(kNaN); }},
         [](const IEffectData& r) {
             // Two properties are checked at once: an opacity of 7, and an enum value with no
             // named member. The cast back to an integer shows that 1000 was stored as it is and
             // not replaced with a default mode.
             const auto data = r.as<BuiltIn::BlendWithColorEffectData>();
             data.ColorOpacity(7);
             data.BlendMode(BuiltIn::EffectBlendMode(1000));
             return data.ColorOpacity() == 7 && std::int32_t(data.BlendMode()) == 1000;
         }},
        AmountKind<Impl::ColorizeEffectData, BuiltIn::IColorizeEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.ColorizeEffectData", {0, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::ColorizeEffectData>().Mode(BuiltIn::ColorizeMode::Hue); },
             [](const IEffectData& r) {
                 r.as<BuiltIn::ColorizeEffectData>().Color({1, 0, 0, 0.5f});
             },
             [](const IEffectData& r) { r.as<BuiltIn::ColorizeEffectData>().ColorColorSpace(Boxed(ScRgb)); },
             [](const IEffectData& r) { r.as<BuiltIn::ColorizeEffectData>().ClampInput(false); }}),
        {u"OrvinellComponent.Effects.BuiltIn.AddNoiseEffectData",
         Impl::AddNoiseEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             const auto statics = s.as<BuiltIn::IAddNoiseEffectDataStatics>();
             return std::vector{statics.MinIntensity(), statics.MaxIntensity(),       statics.MinDetail(),
                                statics.MaxDetail(),    statics.MinNoiseBlurRadius(), statics.MaxNoiseBlurRadius()};
         },
         {0, 1, 0, 1, 0, 100},
         {[](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().Grayscale(false); },
          [](const IEffectData& r) {
              // Two different sizes are used, so a record that copied one component into both
              // would not pass unnoticed on account of a symmetric value.
              r.as<BuiltIn::AddNoiseEffectData>().NoiseSize({3, 5});
          },
          [](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().Detail(0.5); },
          [](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().NoiseBlurRadius(2); },
          [](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().NoiseSeed(-7); },
          [](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().ClampInput(false); },
          [](const IEffectData& r) { r.as<BuiltIn::AddNoiseEffectData>().Intensity(kNaN); }},
         [](const IEffectData& r) {
             r.as<BuiltIn::AddNoiseEffectData>().NoiseBlurRadius(300);
             return r.as<BuiltIn::AddNoiseEffectData>().NoiseBlurRadius() == 300;
         }},
        {u"OrvinellComponent.Effects.BuiltIn.CurvesEffectData",
         Impl::CurvesEffectData::kEffectTypeId,
         [](const rt::IInspectable& s) {
             // The only published limit is a number of points and not a bound on their
             // coordinates, so it is turned into a double to fit the common range type.
             return std::vector{double(s.as<BuiltIn::ICurvesEffectDataStatics>().MaxCurvePointCount())};
         },
         {256},
         {[](const IEffectData& r) {
              // Each curve gets contents of its own: one point, no points, or a reversed diagonal
              // for the value curve. The curve and its smooth flag are separate entries, so a
              // comparison that skipped either of them would be caught by name of index in the
              // trace.
              r.as<BuiltIn::CurvesEffectData>().RedCurve(Points({{0, 0.1f}}));
          },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().IsRedCurveSmooth(false); },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().GreenCurve(Points({})); },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().IsGreenCurveSmooth(false); },
          [](const IEffectData& r) {
              r.as<BuiltIn::CurvesEffectData>().BlueCurve(Points({{1, 1}}));
          },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().IsBlueCurveSmooth(false); },
          [](const IEffectData& r) {
              r.as<BuiltIn::CurvesEffectData>().AlphaCurve(Points({{0.5f, 0.5f}}));
          },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().IsAlphaCurveSmooth(false); },
          [](const IEffectData& r) {
              r.as<BuiltIn::CurvesEffectData>().ValueCurve(Points({{0, 1}, {1, 0}}));
          },
          [](const IEffectData& r) { r.as<BuiltIn::CurvesEffectData>().IsValueCurveSmooth(false); },
          [](const IEffectData& r) {
              r.as<BuiltIn::CurvesEffectData>().EffectColorSpace(BuiltIn::EffectColorSpace::ScRgb);
          }},
         [](const IEffectData& r) {
             // The point lies far outside the unit square in both directions. Reading X back as -3
             // shows that the list is stored without limiting its points.
             r.as<BuiltIn::CurvesEffectData>().RedCurve(Points({{-3, 9}}));
             return r.as<BuiltIn::CurvesEffectData>().RedCurve().GetAt(0).X == -3;
         },
         true,
         false},
    };
}

// Runs each row through the same contract: activate by name, check the published range and
// defaults, then clone, change, reset, NaN, out-of-range storage and finally the realizer table.
// The default record made near the top is the yardstick for the later steps, so nothing in the
// loop may modify it and each step works on a clone.
TEST(BuiltInEffectKinds, EveryKindActivatesByNameAndFollowsTheRecordContract) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(::testing::Message() << rt::to_string(kind.dataClass));
        void* raw = OrvinellComponent::module::GetActivationFactoryForClass(kind.dataClass);
        // An unknown class name must stop the test here, before the pointer is wrapped and called.
        // ASSERT leaves the whole test function, so kinds later in the table are not run after
        // such a failure.
        ASSERT_TRUE(raw);
        // The raw pointer already carries a reference for the caller. take_ownership adopts it
        // without adding another, so the factory is released when this iteration ends.
        const ::Windows::Foundation::IActivationFactory factory(raw, rt::take_ownership);
        EXPECT_EQ(kind.range(factory), kind.expectedRange);

        const auto record = factory.ActivateInstance().as<IEffectData>();
        EXPECT_EQ(record.EffectTypeId(), kind.effectTypeId);
        // Zero is not a valid instance id for a live record. The clones further down must each
        // differ from this id too.
        EXPECT_NE(record.EffectInstanceId(), 0u);
        EXPECT_FALSE(record.CanHaveAssets(true));
        EXPECT_EQ(record.CanHaveEffectMask(), kind.canHaveEffectMask);
        // These kinds have neither children nor asset files, and they report that with a null
        // result, which is what the conversion to bool tests.
        EXPECT_FALSE(record.GetChildren());
        EXPECT_FALSE(record.GetAssetFiles());

        // Each own property on its own makes a clone unequal, and Reset brings it back.
        for (std::size_t i = 0; i < kind.changes.size(); ++i) {
            SCOPED_TRACE(i);
            // A new clone for each change keeps the changes from piling up. If one clone were
            // reused, an ignored property could hide behind an earlier one that had already made
            // the records unequal.
            const auto copy = record.Clone();
            // The id must differ while the next line still finds the records equal, so the
            // instance id is left out of the comparison. Checking equality before the change also
            // proves that the later inequality comes from this change alone.
            EXPECT_NE(copy.EffectInstanceId(), record.EffectInstanceId());
            EXPECT_TRUE(copy.IsEqualTo(record, true));
            kind.changes[i](copy);
            EXPECT_FALSE(copy.IsEqualTo(record, true));
            copy.Reset();
            EXPECT_TRUE(copy.IsEqualTo(record, true));
        }
        if (kind.holdsNaN) {
            const auto withNaN = record.Clone();
            kind.changes.back()(withNaN);
            // The clone copies the NaN faithfully, yet NaN == NaN is false, so the two must be
            // unequal. For a cache this means that such a record can never count as unchanged.
            EXPECT_FALSE(withNaN.Clone().IsEqualTo(withNaN, true)) << "a NaN equals nothing";
            // Comparing a record with itself must also give false, so IsEqualTo may not return
            // early when both sides are the same object. The exception is a NaN held inside a
            // list, where the shared list settles the matter first.
            EXPECT_EQ(withNaN.IsEqualTo(withNaN, true), kind.nanInAList);
        }
        // Done on a clone because the default record is needed again below, where the realizer
        // must recognise it.
        const auto outside = record.Clone();
        EXPECT_TRUE(kind.keepsOutOfRange(outside)) << "records store what they are given";

        // The realizer table answers for the type id with a realizer of this kind only.
        const auto create = EffectRealizerTable::Find(kind.effectTypeId);
        // A type id without an entry gives an empty function, and calling that would end the test
        // badly, so it stops here first.
        ASSERT_TRUE(create);
        const auto realizer = create();
        EXPECT_TRUE(realizer.CanRealizeEffectData(record));
        // Null data is accepted by the realizer, so a caller may ask before any record exists.
        // Rejection is reserved for records of another kind.
        EXPECT_TRUE(realizer.CanRealizeEffectData(nullptr));
        EXPECT_FALSE(realizer.CanRealizeEffectData(Gamma().as<IEffectData>()));
        // Tests every ordered pair of kinds, because acceptance is decided by each realizer on its
        // own: A refusing B says nothing about B refusing A. Comparing type ids skips the kind
        // itself, which was accepted above.
        for (const Kind& other : Kinds()) {
            if (other.effectTypeId == kind.effectTypeId) continue;
            const ::Windows::Foundation::IActivationFactory otherFactory(
                OrvinellComponent::module::GetActivationFactoryForClass(other.dataClass), rt::take_ownership);
            EXPECT_FALSE(realizer.CanRealizeEffectData(otherFactory.ActivateInstance().as<IEffectData>()));
        }
    }
}

// Default gives one shared object, while Create gives a new record that starts out equal to it.
// The link between them is Reset, which reads the shared object at the time of the call and not
// fixed constants.
TEST(BuiltInEffectKinds, DefaultIsSharedAndCreateMakesFreshRecords) {
    const auto shared = Impl::ContrastEffectData::Default();
    EXPECT_EQ(Impl::ContrastEffectData::Default(), shared);
    const auto made = Impl::ContrastEffectData::Create();
    // Both sides are viewed as IEffectData, so the check compares two objects and not two
    // interfaces of one object.
    EXPECT_NE(made, shared.as<IEffectData>());
    EXPECT_TRUE(made.IsEqualTo(shared.as<IEffectData>(), true));
    // Reset copies what the shared default holds at that moment.
    shared.Amount(0.5);
    // The new record held 0 until now. Reset must turn that into 0.5, the value just written to
    // the shared default.
    made.Reset();
    EXPECT_EQ(made.as<BuiltIn::ContrastEffectData>().Amount(), 0.5);
    // The shared default outlives this test. Left at 0.5 it would change what Reset does for
    // contrast records in tests that run later in the same process, so it goes back to 0.
    shared.Amount(0);
    EXPECT_TRUE(Impl::ExposureEffectRealizer::Create().as<BuiltIn::IExposureEffectRealizer>());
}

using BuiltInEffectsTest = BuiltInRealizerTest;

// Follows one effect through repeated realizations and separates two levels of reuse. An equal
// record skips the work altogether, which Changed reports as false. A different record is realized
// again on the kept effect, and its generation counter then shows how many properties were really
// written.
TEST_F(BuiltInEffectsTest, ContrastClampsItsAmountAndWritesOnlyWhatChanged) {
    const auto data = rt::make<Impl::ContrastEffectData>().as<BuiltIn::ContrastEffectData>();
    const auto record = data.as<IEffectData>();
    // Made as an implementation object and not as a projected interface, so that Apply can take
    // the realizer itself.
    const auto made = rt::make_self<Impl::ContrastEffectRealizer>();
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});

    const auto first = Apply(*made, record, source);
    const auto effect = first.as<ContrastEffect>();
    EXPECT_EQ(effect.Contrast(), 0);
    EXPECT_TRUE(effect.ClampSource());
    EXPECT_TRUE(Changed());
    // Same record, same source and default options: the image must be the identical object and not
    // just an equal one.
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_FALSE(Changed()) << "an unchanged record reuses the prior output";

    // The order of the rows matters. The written value goes 0, 1, -1, 1, 0.25, -1, so each row
    // differs from the one before and must cause exactly one write. Two neighbouring rows with the
    // same result, such as 5 and then NaN, would write nothing and break the count. A NaN lands on
    // the upper bound.
    struct Case {
        double amount;
        float written;
    } const cases[] = {{5, 1}, {-3, -1}, {kNaN, 1}, {0.25, 0.25f}, {-1.5, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        // Read before Apply, since the counter belongs to the effect and keeps growing across the
        // rows.
        const auto generation = Generation(first);
        EXPECT_EQ(Apply(*made, record, source), first) << "the Win2D effect is reused";
        EXPECT_TRUE(Changed());
        EXPECT_EQ(effect.Contrast(), c.written);
        EXPECT_EQ(Generation(first), generation + 1) << "one property written";
        EXPECT_TRUE(effect.ClampSource()) << "only the changed property is written";
    }
    // A NaN after 5 writes nothing: both realize to 1.
    data.Amount(5);
    Apply(*made, record, source);
    // The effect holds 1 at this point. NaN makes the record unequal to the remembered one, so it
    // is realized again, but the limited value is 1 once more and the counter must stand still.
    const auto generation = Generation(first);
    data.Amount(kNaN);
    Apply(*made, record, source);
    EXPECT_TRUE(Changed()) << "a NaN record misses every time";
    EXPECT_EQ(Generation(first), generation);

    // The amount is still NaN here, so the contrast is computed again as 1 and skipped. The single
    // write counted below is therefore ClampSource.
    data.ClampInput(false);
    Apply(*made, record, source);
    EXPECT_FALSE(effect.ClampSource());
    EXPECT_EQ(effect.Contrast(), 1);
    EXPECT_EQ(Generation(first), generation + 1);
}

TEST_F(BuiltInEffectsTest, ContrastPixelsFollowTheTwoQuadratics) {
    // c' = c ((1 - k) + 2k c) below 1/2, mirrored about (1/2, 1/2) above it.
    const auto curve = [](double c, double k) {
        // At k = 1 an input of 0.25 gives 0.25 * (0 + 0.5) = 0.125, and at k = -1 it gives 0.25 *
        // (2 - 0.5) = 0.375. At c = 1/2 the factor is (1 - k) + k = 1 for any k, so the two halves
        // meet at 1/2 without a step.
        const auto lower = [k](double x) { return x * ((1 - k) + 2 * k * x); };
        // For 0.9 at k = 1 the mirrored half gives 1 - 0.1 * 0.2 = 0.98. The middle value 0.5
        // takes the lower branch, though both would return 0.5.
        return c <= 0.5 ? lower(c) : 1 - lower(1 - c);
    };
    // The six channel values cover both halves and the meeting point, and alpha stays 1 so that
    // premultiplication does not affect the expected colours.
    const std::vector<Pixel> pixels = {{0.1f, 0.25f, 0.4f, 1}, {0.5f, 0.6f, 0.9f, 1}};
    const auto data = rt::make<Impl::ContrastEffectData>().as<BuiltIn::ContrastEffectData>();
    const auto made = rt::make_self<Impl::ContrastEffectRealizer>();
    for (const double amount : {-1.0, -0.5, 0.0, 0.5, 1.0, 3.0}) {
        SCOPED_TRACE(amount);
        data.Amount(amount);
        // Only the upper limit is needed for the expected value, because the lowest amount in the
        // list is -1. The last amount, 3, must draw the same as 1.
        const double k = std::min(amount, 1.0);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 2);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_NEAR(drawn[i].r, curve(pixels[i].r, k), 1e-5);
            EXPECT_NEAR(drawn[i].g, curve(pixels[i].g, k), 1e-5);
            EXPECT_NEAR(drawn[i].b, curve(pixels[i].b, k), 1e-5);
            EXPECT_NEAR(drawn[i].a, 1, 1e-6);
        }
    }
    // Extended range: clamped to [0, 1] first unless ClampInput is off.
    data.Amount(0);
    // With an amount of 0 the curve returns its input, so 1.5 coming out as 1 is the work of the
    // input clamp alone.
    EXPECT_NEAR(Drawn(Apply(*made, data.as<IEffectData>(), Row({{1.5f, -0.5f, 0.5f, 1}})), 1)[0].r, 1, 1e-6);
}

// The output has two shapes. With ClampOutput off the exposure effect itself is returned; with it
// on, a colour matrix that clamps is placed after that effect and returned instead. The test
// checks that switching leaves the exposure effect in place while the matrix is closed and made
// anew.
TEST_F(BuiltInEffectsTest, ExposureScalesByStopsAndClampsThroughAKeptColorMatrix) {
    const auto data = rt::make<Impl::ExposureEffectData>().as<BuiltIn::ExposureEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::ExposureEffectRealizer>();
    const auto source = Row({{0.25f, 0.125f, 0.5f, 1}});

    // The amount is limited to -1..1 and doubled: 0.25 gives 0.5, 1.5 gives 2, -4 gives -2. A NaN
    // again ends at the upper bound and gives 2.
    struct Case {
        double amount;
        float written;
    } const cases[] = {{0.25, 0.5f}, {1.5, 2}, {kNaN, 2}, {-4, -2}, {0, 0}};
    ICanvasImage first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        const auto output = Apply(*made, record, source);
        // Remembers the output of the first row, so the check below covers all later rows and is
        // trivially true for the first.
        if (!first) first = output;
        EXPECT_EQ(output, first) << "the ExposureEffect itself while ClampOutput is off";
        EXPECT_EQ(output.as<ExposureEffect>().Exposure(), c.written);
    }

    // Two stops up: 0.5 becomes 2, kept unless clamped.
    data.Amount(1);
    // An amount of 1 is two stops, a factor of 4, so 0.5 becomes 2. This relies on the draw target
    // keeping values above 1.
    EXPECT_NEAR(Drawn(Apply(*made, record, source), 1)[0].b, 2, 1e-6);
    data.ClampOutput(true);
    const auto clamped = Apply(*made, record, source);
    const auto matrix = clamped.as<ColorMatrixEffect>();
    EXPECT_TRUE(matrix.ClampOutput());
    // Both sides are turned into IUnknown first, because the source and the output have different
    // interface types and only their IUnknown identifies the object.
    EXPECT_EQ(rt::IUnknown(matrix.Source()), rt::IUnknown(first));
    // With the factor of 4 the pixel is 1, 0.5 and 2 before the clamp. Red just reaches the limit,
    // green stays below it and blue is cut to 1.
    const auto p = Drawn(clamped, 1)[0];
    EXPECT_NEAR(p.r, 1, 1e-6);
    EXPECT_NEAR(p.g, 0.5, 1e-6);
    EXPECT_NEAR(p.b, 1, 1e-6);
    // Both stages have to be known to the realizer's cache, not just the image it returned last,
    // since the exposure effect feeds the matrix.
    EXPECT_TRUE(made->HasCachedRealizedEffect(first, false));
    EXPECT_TRUE(made->HasCachedRealizedEffect(clamped, false));

    // Off again closes the colour matrix; on again makes a new one.
    data.ClampOutput(false);
    EXPECT_EQ(Apply(*made, record, source), first);
    // The test still holds its own reference to the matrix, so the object exists, but it has been
    // closed and any property access reports RO_E_CLOSED.
    EXPECT_EQ(CodeOf([&] { (void)matrix.ClampOutput(); }), RO_E_CLOSED);
    data.ClampOutput(true);
    // The variable clamped keeps the closed matrix alive, so a new object cannot appear at the
    // same address and this comparison is meaningful.
    EXPECT_NE(Apply(*made, record, source), clamped);

    // Without keeping resources nothing stays cached.
    (void)Apply(*made, record, source, false);
    EXPECT_FALSE(made->HasCachedResources());
}

// Runs three filters through values that are out of range, NaN or past a full turn. Amounts and
// radii are limited, angles are wrapped, unknown modes fall back, and each time the effect object
// made by the first Apply must be the one returned.
TEST_F(BuiltInEffectsTest, FiltersLimitAndWrapTheirParametersOnOneKeptEffect) {
    constexpr double kPi = 3.141592653589793;
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});
    {
        const auto data = rt::make<Impl::EmbossEffectData>().as<BuiltIn::EmbossEffectData>();
        const auto made = rt::make_self<Impl::EmbossEffectRealizer>();
        const auto effect = Apply(*made, data.as<IEffectData>(), source).as<EmbossEffect>();
        // The defaults are checked before the first case because the rows below overwrite both
        // properties.
        EXPECT_EQ(effect.Amount(), 3);
        EXPECT_EQ(effect.Angle(), 0);
        // Amounts are limited to 0..10, and a NaN gives 10. Angles are brought into one turn from
        // 0: -pi/2 becomes 3pi/2 = 4.712389, 7 becomes 7 - 2pi = 0.7168, and a full turn becomes
        // 0. A NaN angle gives 0, unlike a NaN amount, since an angle has no upper bound to fall
        // to.
        struct Case {
            double amount, angle;
            float amountWritten, angleWritten;
        } const cases[] = {
            {12, -kPi / 2, 10, 4.712389f}, {-1, 7, 0, float(7 - 2 * kPi)}, {kNaN, 2 * kPi, 10, 0}, {4, kNaN, 4, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.amount << ", " << c.angle);
            data.Amount(c.amount);
            data.Angle(c.angle);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), effect);
            EXPECT_EQ(effect.Amount(), c.amountWritten);
            // Wrapped angles go through rounding, so a few units in the last place are allowed,
            // while the limited amounts above are compared exactly.
            EXPECT_FLOAT_EQ(effect.Angle(), c.angleWritten);
        }
    }
    {
        const auto data = rt::make<Impl::DirectionalBlurEffectData>().as<BuiltIn::DirectionalBlurEffectData>();
        const auto made = rt::make_self<Impl::DirectionalBlurEffectRealizer>();
        const auto effect = Apply(*made, data.as<IEffectData>(), source).as<DirectionalBlurEffect>();
        EXPECT_EQ(effect.BorderMode(), ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode::Hard);
        EXPECT_EQ(effect.Optimization(), ::Microsoft::Graphics::Canvas::Effects::EffectOptimization::Balanced);
        // The effect takes a third of the radius after limiting it to 0..750: 30 gives 10, 1000
        // gives 750 / 3 = 250, and -5 gives 0. A NaN counts as the maximum and also gives 250. The
        // first pair is spelled out to fix the element type for the others.
        for (const auto& [radius, amount] : {std::pair{30.0, 10.0f}, {1000.0, 250.0f}, {-5.0, 0.0f}, {kNaN, 250.0f}}) {
            SCOPED_TRACE(radius);
            data.BlurRadius(radius);
            // Half a turn backwards must wrap to half a turn forwards, so -pi is written as pi.
            data.Angle(-kPi);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), effect);
            EXPECT_EQ(effect.BlurAmount(), amount);
            EXPECT_FLOAT_EQ(effect.Angle(), float(kPi));
        }
    }
    {
        using ::Microsoft::Graphics::Canvas::Effects::EdgeDetectionEffectMode;
        const auto data = rt::make<Impl::EdgeDetectionEffectData>().as<BuiltIn::EdgeDetectionEffectData>();
        const auto made = rt::make_self<Impl::EdgeDetectionEffectRealizer>();
        const auto effect = Apply(*made, data.as<IEffectData>(), source).as<EdgeDetectionEffect>();
        EXPECT_EQ(effect.Mode(), EdgeDetectionEffectMode::Sobel);
        EXPECT_EQ(effect.Amount(), 0.5f);
        EXPECT_EQ(effect.BlurAmount(), 0);
        EXPECT_FALSE(effect.OverlayEdges());
        // Mode 1 gives Prewitt and the other numbers tried give Sobel. The amount is limited to
        // 0..1, and the radius is limited to 0..30 and then divided by 3: 45 gives 10 and 15 gives
        // 5. NaN takes the upper bound in both.
        struct Case {
            std::int32_t mode;
            double amount, radius;
            EdgeDetectionEffectMode modeWritten;
            float amountWritten, blurWritten;
        } const cases[] = {{1, 2, 45, EdgeDetectionEffectMode::Prewitt, 1, 10},
                           {2, -1, 15, EdgeDetectionEffectMode::Sobel, 0, 5},
                           {-1, kNaN, kNaN, EdgeDetectionEffectMode::Sobel, 1, 10}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mode);
            data.Mode(c.mode);
            data.Amount(c.amount);
            data.BlurRadius(c.radius);
            // Ties the overlay flag to the mode, so it is on for the first row and must be
            // switched off again for the second.
            data.OverlayEdges(c.mode == 1);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), effect);
            EXPECT_EQ(effect.Mode(), c.modeWritten);
            EXPECT_EQ(effect.Amount(), c.amountWritten);
            EXPECT_EQ(effect.BlurAmount(), c.blurWritten);
            EXPECT_EQ(effect.OverlayEdges(), c.mode == 1);
        }
    }
}

// Checks angles by what is drawn and not by the property values, so a flipped sign or swapped axes
// would show here even when the written numbers look right.
TEST_F(BuiltInEffectsTest, EmbossAndDirectionalBlurPixelsFollowTheirAngles) {
    // A grey ramp: the emboss at its middle is 0.5 + Amount (L(x + 1) - L(x - 1)) / 2 along the
    // angle, brighter facing the light, darker with the light turned half round.
    std::vector<Pixel> ramp;
    // The greys are 0, 0.1, 0.2, 0.3 and 0.4. The middle pixel is the one examined, because both
    // of its neighbours are inside the row and the border mode plays no part.
    for (int i = 0; i < 5; ++i) ramp.push_back({0.1f * i, 0.1f * i, 0.1f * i, 1});
    const auto data = rt::make<Impl::EmbossEffectData>().as<BuiltIn::EmbossEffectData>();
    const auto emboss = rt::make_self<Impl::EmbossEffectRealizer>();
    // The neighbours of the middle are 0.3 and 0.1, so with the default amount of 3 the result is
    // 0.5 + 3 * 0.2 / 2 = 0.8.
    EXPECT_NEAR(Drawn(Apply(*emboss, data.as<IEffectData>(), Row(ramp)), 5)[2].r, 0.5 + 3 * 0.2 / 2, 1e-5);
    data.Angle(3.141592653589793);
    // A smaller amount keeps the darker result well above 0: 0.5 - 0.1 = 0.4. With 3 it would be
    // 0.2 and still visible, but the change also proves that the amount scales the slope.
    data.Amount(1);
    EXPECT_NEAR(Drawn(Apply(*emboss, data.as<IEffectData>(), Row(ramp)), 5)[2].r, 0.5 - 0.2 / 2, 1e-5);

    // One bright pixel blurred along x spreads along the row and keeps its energy; along y it
    // does not spread along the row at all.
    std::vector<Pixel> spot(21, Pixel{0, 0, 0, 1});
    // The bright pixel sits in the centre of 21, with ten dark ones on each side. A radius of 9
    // becomes a blur amount of 3, so nearly all of its light stays inside the row and the sum can
    // be compared with 1.
    spot[10] = {1, 1, 1, 1};
    const auto blur = rt::make<Impl::DirectionalBlurEffectData>().as<BuiltIn::DirectionalBlurEffectData>();
    blur.BlurRadius(9);
    const auto blurrer = rt::make_self<Impl::DirectionalBlurEffectRealizer>();
    // Adds up red alone, which is enough because the spot is white and the background black.
    const auto sum = [](const std::vector<Pixel>& row) {
        double total = 0;
        for (const auto& p : row) total += p.r;
        return total;
    };
    const auto along = Drawn(Apply(*blurrer, blur.as<IEffectData>(), Row(spot)), 21);
    // The centre must have lost more than half of its light and a pixel two steps away must have
    // gained some. These are loose bounds on purpose: the exact kernel is left to the effect.
    EXPECT_LT(along[10].r, 0.5f);
    EXPECT_GT(along[8].r, 0.05f);
    EXPECT_NEAR(sum(along), 1, 1e-3);
    blur.Angle(3.141592653589793 / 2);
    const auto across = Drawn(Apply(*blurrer, blur.as<IEffectData>(), Row(spot)), 21);
    // The direct neighbours must be exactly 0 and not merely small, since a vertical blur takes no
    // samples from the same row.
    EXPECT_EQ(across[9].r, 0);
    EXPECT_EQ(across[11].r, 0);
}

// Settling turns the requested limits into a start and a width per channel. A NaN start becomes 0,
// and an end that is NaN or below its start is raised to the start. Uniform mode then averages the
// colour channels, and a range that is still empty gets its start moved down a little, so the
// width never reaches zero in these cases.
TEST_F(BuiltInEffectsTest, ClampSettlesEachRangeAndNeverPassesANaN) {
    // The amount by which an empty range is opened. It is taken off the start and the end stays
    // put, so equal limits of 0.5 become 0.5 - C to 0.5.
    constexpr double C = 0.0003921568627450981;
    struct Case {
        const char* what;
        bool uniform;
        double red[2], green[2] = {0, 1}, blue[2] = {0, 1}, alpha[2] = {0, 1};
        // The uniform row with red 0.6..0.2 shows the order of the steps. Red's end is first
        // raised to 0.6, then the starts average to (0.6 + 0 + 0) / 3 = 0.2 and the ends to (0.6 +
        // 1 + 1) / 3 = 0.8667. Averaging first would have given an end of 0.7333, and opening
        // red's range before averaging would have shifted the start.
        double start, end;  // red's settled range
    } const cases[] = {
        {"defaults", true, {0, 1}, {0, 1}, {0, 1}, {0, 1}, 0, 1},
        {"empty", false, {0.5, 0.5}, {0, 1}, {0, 1}, {0, 1}, 0.5 - C, 0.5},
        {"reversed", false, {0.8, 0.2}, {0, 1}, {0, 1}, {0, 1}, 0.8 - C, 0.8},
        {"uniform average", true, {0.1, 0.9}, {0.2, 0.8}, {0.3, 0.7}, {0, 1}, 0.2, 0.8},
        {"uniform over a settled end", true, {0.6, 0.2}, {0, 1}, {0, 1}, {0, 1}, 0.2, (0.6 + 2) / 3},
        {"a NaN start counts as 0", false, {kNaN, 0.5}, {0, 1}, {0, 1}, {0, 1}, 0, 0.5},
        {"a NaN start in the average", true, {kNaN, 1}, {0.3, 1}, {0.3, 1}, {0, 1}, 0.2, 1},
        {"a NaN end", false, {0.25, kNaN}, {0, 1}, {0, 1}, {0, 1}, 0.25 - C, 0.25},
    };
    const auto data = rt::make<Impl::ClampEffectData>().as<BuiltIn::ClampEffectData>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.UniformRgb(c.uniform);
        data.ClampRedStart(c.red[0]), data.ClampRedEnd(c.red[1]);
        data.ClampGreenStart(c.green[0]), data.ClampGreenEnd(c.green[1]);
        data.ClampBlueStart(c.blue[0]), data.ClampBlueEnd(c.blue[1]);
        data.ClampAlphaStart(c.alpha[0]), data.ClampAlphaEnd(c.alpha[1]);
        // A static function of the record alone, so the arithmetic is checked without drawing. The
        // result is indexed in the order red, green, blue, alpha.
        const auto ranges = Impl::ClampEffectRealizer::Settle(data);
        EXPECT_FLOAT_EQ(ranges[0].start, float(c.start));
        // The settled form stores the width and not the end, so the expected end is turned into a
        // difference before comparing.
        EXPECT_FLOAT_EQ(ranges[0].width, float(c.end - c.start));
        // In uniform mode blue must share red's start, even in rows where their own limits differ.
        if (c.uniform) {
            EXPECT_FLOAT_EQ(ranges[2].start, ranges[0].start);
        }
        EXPECT_EQ(ranges[3].start, 0) << "alpha keeps its own range";
        EXPECT_EQ(ranges[3].width, 1);
    }

    // Through a draw: the settled ranges, and no channel turns to NaN.
    const auto made = rt::make_self<Impl::ClampEffectRealizer>();
    // The first pixel has values below 0 and above 1, and the second stays inside, so clamping and
    // passing through are both seen in one draw.
    const auto source = Row({{-0.5f, 0.5f, 1.5f, 1}, {0.1f, 0.9f, 0.45f, 1}});
    const auto drawn = [&] { return Drawn(Apply(*made, data.as<IEffectData>(), source), 2); };
    // The table left its last row in the record, including a NaN end for red, so the colour limits
    // are set afresh. Alpha needs nothing, as each row gave it 0..1.
    data.UniformRgb(true);
    data.ClampRedStart(0), data.ClampRedEnd(1), data.ClampGreenStart(0), data.ClampGreenEnd(1);
    data.ClampBlueStart(0), data.ClampBlueEnd(1);
    auto p = drawn();
    EXPECT_NEAR(p[0].r, 0, 1e-6);
    EXPECT_NEAR(p[0].g, 0.5, 1e-6);
    EXPECT_NEAR(p[0].b, 1, 1e-6);
    EXPECT_NEAR(p[1].r, 0.1, 1e-6);

    // The averages are 0.2 for the starts and 0.8 for the ends. So -0.5 is raised to 0.2, 1.5 and
    // 0.9 are lowered to 0.8, and 0.45 passes through. With red's own limits the first value would
    // have been 0.1.
    data.ClampRedStart(0.1), data.ClampRedEnd(0.9), data.ClampGreenStart(0.2), data.ClampGreenEnd(0.8);
    data.ClampBlueStart(0.3), data.ClampBlueEnd(0.7);
    p = drawn();
    EXPECT_NEAR(p[0].r, 0.2, 1e-6);
    EXPECT_NEAR(p[0].b, 0.8, 1e-6);
    EXPECT_NEAR(p[1].g, 0.8, 1e-6);
    EXPECT_NEAR(p[1].b, 0.45, 1e-6);

    // Channels are separate from here on, so the NaN affects red alone and is not averaged with
    // the others.
    data.UniformRgb(false);
    data.ClampRedStart(kNaN);
    data.ClampRedEnd(1);
    p = drawn();
    EXPECT_NEAR(p[0].r, 0, 1e-6) << "the NaN start as 0";
    EXPECT_NEAR(p[1].r, 0.1, 1e-6);
    // Green has ordinary limits, and a NaN in red's settings must not spread to it through the
    // shared matrices.
    EXPECT_FALSE(std::isnan(p[0].g));

    // Only the alpha end changed: both matrices rewritten on the kept effects.
    data.ClampRedStart(0);
    const auto output = Apply(*made, data.as<IEffectData>(), source);
    // The clamp runs in two stages. The first matrix is the one with ClampOutput on, which limits
    // values to 0..1, and the second takes its result back to the wanted range without clamping.
    // That is why the range has to be scaled to 0..1 before the first stage's limit.
    const auto normalizing = made->NormalizingSlot().Cache().CachedOutput().as<ColorMatrixEffect>();
    // Both counters are read before the change, so the comparison below measures this one Apply.
    const auto before = std::pair(Generation(normalizing), Generation(output));
    data.ClampAlphaEnd(0.5);
    EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), output);
    EXPECT_EQ(made->NormalizingSlot().Cache().CachedOutput().as<ColorMatrixEffect>(), normalizing);
    EXPECT_TRUE(normalizing.ClampOutput());
    EXPECT_FALSE(output.as<ColorMatrixEffect>().ClampOutput());
    // Confirms the order of the stages: the returned effect reads from the normalizing one, so the
    // clamp happens before the values are scaled back.
    EXPECT_EQ(rt::IUnknown(output.as<ColorMatrixEffect>().Source()), rt::IUnknown(normalizing));
    // The first stage takes exactly one write, its matrix. For the output the test asks only that
    // something was written.
    EXPECT_EQ(Generation(normalizing), before.first + 1);
    EXPECT_GT(Generation(output), before.second);
}

// Covers three things in turn: how the colour space reference is compared and copied, how the key
// colour is converted for the effect, and how the kept effect is reused. The last part shows that
// the bounds of the source belong to the reuse key, besides the record, the options and the
// source.
TEST_F(BuiltInEffectsTest, ChromaKeyBringsItsKeyIntoTheWorkingSpaceAndKeysReuseByBounds) {
    const auto data = rt::make<Impl::ChromaKeyEffectData>().as<BuiltIn::ChromaKeyEffectData>();
    // The same object seen through the general record interface, so changes made through data are
    // what Apply sees.
    const auto record = data.as<IEffectData>();
    const auto srgb = graphics::ToReference(std::optional(CanvasColorSpace::Srgb));
    const auto scrgb = graphics::ToReference(std::optional(CanvasColorSpace::ScRgb));

    // A null colour space and a boxed sRGB are different records; two boxed sRGBs are the same.
    const auto other = data.Clone().as<BuiltIn::ChromaKeyEffectData>();
    // A second, separate box with the same value. The records must stay equal, so the boxed values
    // are compared and not the references.
    other.ColorColorSpace(graphics::ToReference(std::optional(CanvasColorSpace::Srgb)));
    EXPECT_TRUE(other.as<IEffectData>().IsEqualTo(record, true));
    other.ColorColorSpace(nullptr);
    EXPECT_FALSE(other.as<IEffectData>().IsEqualTo(record, true));
    // Load takes over the reference itself, so afterwards both records point at one box. That is
    // harmless for a boxed value, which cannot be changed in place.
    other.Load(record);
    EXPECT_EQ(rt::IUnknown(other.ColorColorSpace()), rt::IUnknown(data.ColorColorSpace())) << "shared, not copied";

    // The key is converted from its own space to the working space and then multiplied by its
    // alpha. Grey 0.5 in sRGB is 0.2140 in linear scRGB, and 0.5 in scRGB is 0.7354 in sRGB. The
    // order shows in the translucent red: 1 converts to 1 and times 0.5 gives 0.5, whereas
    // multiplying first would convert 0.5 and give 0.2140. Without a colour space only the
    // multiplication is left, 0.5 * 0.5 = 0.25.
    struct Case {
        const char* what;
        ::Windows::Foundation::Numerics::Vector4 color;
        ::Windows::Foundation::IReference<CanvasColorSpace> space;
        CanvasColorSpace working;
        bool scrgbProfile;
        float r, a;  // the key's red and alpha
    } const cases[] = {
        {"default over sRGB", {0, 1, 0, 1}, srgb, CanvasColorSpace::Srgb, false, 0, 1},
        {"sRGB grey over scRGB", {0.5f, 0.5f, 0.5f, 1}, srgb, CanvasColorSpace::ScRgb, false, 0.2140411f, 1},
        {"scRGB grey over sRGB", {0.5f, 0.5f, 0.5f, 1}, scrgb, CanvasColorSpace::Srgb, false, 0.7353570f, 1},
        {"the profile decides", {0.5f, 0.5f, 0.5f, 1}, srgb, CanvasColorSpace::Srgb, true, 0.2140411f, 1},
        {"scRGB over scRGB", {0.5f, 0.5f, 0.5f, 1}, scrgb, CanvasColorSpace::ScRgb, false, 0.5f, 1},
        {"translucent, converted then premultiplied",
         {1, 0, 0, 0.5f},
         srgb,
         CanvasColorSpace::ScRgb,
         false,
         0.5f,
         0.5f},
        {"no colour space: premultiplied only",
         {0.5f, 0, 0, 0.5f},
         nullptr,
         CanvasColorSpace::ScRgb,
         false,
         0.25f,
         0.5f},
    };
    // One options object serves all rows, so each row must set both the space and the profile. The
    // handle is const, but the object it refers to can still be changed through it.
    const EffectRealizerOptions options = Options();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.Color(c.color);
        data.ColorColorSpace(c.space);
        options.EffectProcessingColorSpace(c.working);
        // A profile, when present, wins over the working colour space: the row with sRGB as its
        // space and an scRGB profile expects 0.2140. The other rows set a null profile, which also
        // clears the one left by that row.
        options.EffectProcessingColorProfile(c.scrgbProfile ? ColorManagementProfile(CanvasColorSpace::ScRgb)
                                                            : ColorManagementProfile(nullptr));
        const auto key = Impl::ChromaKeyEffectRealizer::KeyColor(data, options);
        EXPECT_NEAR(key.X, c.r, 1e-5);
        EXPECT_EQ(key.W, c.a);
        // Holds for the grey rows, where red and green go in equal and must come out exactly
        // equal, as both take the same conversion.
        if (c.color.Y == c.color.X) {
            EXPECT_EQ(key.Y, key.X);
        }
    }
    // The loop ended on a half-transparent red without a colour space. The drawing checks below
    // need opaque green in sRGB again.
    data.Color({0, 1, 0, 1});
    data.ColorColorSpace(srgb);

    const auto made = rt::make_self<Impl::ChromaKeyEffectRealizer>();
    // The pixels are the key itself, a colour far from it, and a green that is off by 0.05. That
    // last distance lies between the two tolerances used below, 0.1 and 0.01, so it changes sides.
    const auto source = Row({{0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0.95f, 0, 1}});
    const auto first = Apply(*made, record, source);
    const auto effect = first.as<ChromaKeyEffect>();
    const auto hdr = effect.ColorHdr();
    EXPECT_EQ(hdr.X, 0);
    EXPECT_EQ(hdr.Y, 1);
    EXPECT_EQ(hdr.W, 1);
    EXPECT_FLOAT_EQ(effect.Tolerance(), 0.1f);
    auto p = Drawn(first, 3);
    EXPECT_EQ(p[0].a, 0) << "the key colour goes";
    EXPECT_EQ(p[1].a, 1);
    EXPECT_EQ(p[2].a, 0) << "within the tolerance";

    // The tolerance is limited to 0..1: -0.5 gives 0 and 1.7 gives 1. A NaN takes the upper bound
    // as well.
    struct Tolerance {
        double given;
        float written;
    } const tolerances[] = {{-0.5, 0}, {1.7, 1}, {kNaN, 1}, {0.25, 0.25f}};
    for (const auto& t : tolerances) {
        SCOPED_TRACE(t.given);
        data.Tolerance(t.given);
        EXPECT_EQ(Apply(*made, record, source), first);
        EXPECT_EQ(effect.Tolerance(), t.written);
    }
    // At 0.01 the third pixel no longer matches the key. With the alpha inverted, what does not
    // match disappears, so its alpha is 0 as before but for the opposite reason.
    data.Tolerance(0.01);
    data.InvertAlpha(true);
    Apply(*made, record, source);
    EXPECT_TRUE(effect.InvertAlpha());
    // Drawing the image from the very first Apply is enough, because the new values were written
    // to that same effect.
    p = Drawn(first, 3);
    EXPECT_EQ(p[0].a, 1) << "inverted: only the key stays";
    EXPECT_EQ(p[1].a, 0);
    EXPECT_EQ(p[2].a, 0) << "outside the narrower tolerance";
    data.InvertAlpha(false);

    // Same record, options and source, but the source's bounds moved: realized again.
    const CropEffect crop;
    crop.Source(source);
    crop.SourceRectangle({0, 0, 2, 1});
    // The first of these two calls meets a new source and has to realize. The second repeats it
    // unchanged, so its miss-free result is the baseline against which the moved bounds are
    // judged.
    Apply(*made, record, crop);
    Apply(*made, record, crop);
    EXPECT_FALSE(Changed());
    crop.SourceRectangle({0, 0, 1, 1});
    // The crop is still the same object, so the state cannot notice by identity that its bounds
    // shrank from two pixels to one. Dropping the remembered bounds makes the next Apply read them
    // again.
    m_state.InvalidateCurrentImageSourceBounds();
    Apply(*made, record, crop);
    EXPECT_TRUE(Changed()) << "the bounds key the reuse";
}

}  // namespace
