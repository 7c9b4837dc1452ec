#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectRealizer.h"

#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using ImageProcessingCore::ClampParameter;
using ImageProcessingCore::ICanvasImage;
using ImageProcessingCore::Realization;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ArithmeticCompositeEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;

// source1 · first + source2 · second, with the amounts written once when the effect is made.
ICanvasImage Combine(ImageProcessingCore::OutputSlot<ArithmeticCompositeEffect, 2>& slot, const Realization& r,
                     float secondAmount, const ICanvasImage& first, const ICanvasImage& second) {
    auto stage = slot.Begin(r.options);
    if (stage.Fresh()) {
        stage.Target().Source1Amount(1);
        stage.Target().Source2Amount(secondAmount);
        stage.Target().MultiplyAmount(0);
    }
    stage.Input(u"Source1", first);
    stage.Input(u"Source2", second);
    return stage.Commit();
}

// One way between the linear working space and the sRGB encoding Win2D's effect expects; the
// profiles and quality are written once when the effect is made.
ICanvasImage Convert(ImageProcessingCore::OutputSlot<ColorManagementEffect>& slot, const Realization& r,
                     CanvasColorSpace from, CanvasColorSpace to, const ICanvasImage& image) {
    auto stage = slot.Begin(r.options);
    if (stage.Fresh()) {
        stage.Target().SourceColorProfile(ColorManagementProfile(from));
        stage.Target().OutputColorProfile(ColorManagementProfile(to));
        // Without a device wrapper there is nothing to ask: the default quality.
        if (r.device && r.device.GetIsBestQualityColorProfileSupported())
            stage.Target().Quality(ColorManagementEffectQuality::Best);
    }
    stage.Input(u"Source", image);
    return stage.Commit();
}

}  // namespace

ICanvasImage HighlightsAndShadowsEffectRealizer::BuildGraph(const IHighlightsAndShadowsEffectData& data,
                                                            const Realization& r) {
    using Data = HighlightsAndShadowsEffectData;
    const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(r.options);
    const bool clampOutput = data.ClampOutput();
    const double start = data.ClampOutputStart(), end = data.ClampOutputEnd();

    // Win2D's effect sees only [0, 1]; whatever lies outside is the excess.
    ICanvasImage clamped{nullptr};
    {
        auto stage = m_inputClamp.Begin(r.options);
        if (stage.Fresh()) stage.Target().ClampOutput(true);
        stage.Input(u"Source", r.source);
        clamped = stage.Commit();
    }
    ICanvasImage excess{nullptr};
    if (clampOutput)
        m_excess.ClearOutput(true);
    else
        excess = Combine(m_excess, r, -1, r.source, clamped);

    ICanvasImage current = clamped;
    if (linear)
        current = Convert(m_toSrgb, r, CanvasColorSpace::ScRgb, CanvasColorSpace::Srgb, current);
    else
        m_toSrgb.ClearOutput(true);
    {
        auto stage = m_effect.Begin(r.options);
        const auto& effect = stage.Target();
        ORV_WRITE_IF_CHANGED(effect, Highlights,
                             float(ClampParameter(data.Highlights(), Data::kMinHighlights, Data::kMaxHighlights)));
        ORV_WRITE_IF_CHANGED(effect, Shadows,
                             float(ClampParameter(data.Shadows(), Data::kMinShadows, Data::kMaxShadows)));
        ORV_WRITE_IF_CHANGED(effect, Clarity,
                             float(ClampParameter(data.Clarity(), Data::kMinClarity, Data::kMaxClarity)));
        // The transition radius spans three standard deviations of the mask's blur.
        ORV_WRITE_IF_CHANGED(effect, MaskBlurAmount,
                             float(ClampParameter(data.TransitionRadius(), 0, Data::kMaxTransitionRadius) / 3));
        stage.Input(u"Source", current);
        current = stage.Commit();
    }
    if (linear)
        current = Convert(m_fromSrgb, r, CanvasColorSpace::Srgb, CanvasColorSpace::ScRgb, current);
    else
        m_fromSrgb.ClearOutput(true);

    if (clampOutput) {
        m_restore.ClearOutput(true);
        return m_outputClamp.Apply(start, end, r, current);
    }
    m_outputClamp.ClearOutput(true);  // the nested pair stays for the next render with the clamp
    return Combine(m_restore, r, 1, current, excess);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
