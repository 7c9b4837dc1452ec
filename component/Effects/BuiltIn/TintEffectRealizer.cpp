#include "component/Effects/BuiltIn/TintEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorAdjustments.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/TintEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;

bool TintFields::operator==(const TintFields& other) const {
    return Amount == other.Amount && Color == other.Color &&
           ImageProcessingCore::SameColorSpace(ColorColorSpace, other.ColorColorSpace) &&
           WhiteLevelCompensationMode == other.WhiteLevelCompensationMode && WhiteLevelScale == other.WhiteLevelScale &&
           ClampOutput == other.ClampOutput;
}

ImageProcessingCore::ICanvasImage TintEffectRealizer::BuildGraph(const ITintEffectData& data,
                                                                 const ImageProcessingCore::Realization& r) {
    // The reuse key's bounds, asked again: the processing state answers the same for the pass.
    const auto key = ImageProcessingCore::SourceBoundsKey(r);
    const auto color = data.Color();
    ImageProcessingCore::ICanvasImage layer;
    {
        // Premultiplied here: the colour source passes its colour on as given.
        auto stage = m_color.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ColorHdr, PremultipliedBelowOne(color));
        layer = stage.Commit();
    }
    if (const auto space = data.ColorColorSpace()) {
        const CanvasColorSpace encoding =
            space.Value() == CanvasColorSpace::ScRgb ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
        const auto fill = [&](BuiltIn::ColorManagementEffectData kept) {
            return CreateColorManagementEffectDataForInput(kept, false, false, 0, nullptr, encoding, r.options);
        };
        layer = m_colorManagement.Apply(fill, r.assetLoader, layer, r.device, r.options, r.keepCachedResources);
    } else {
        m_colorManagement.ClearOutput(true);  // a colour taken as it is needs no conversion kept
    }
    {
        auto stage = m_crop.Begin(r.options);
        const CropEffect& crop = stage.Target();
        ORV_WRITE_IF_CHANGED(crop, BorderMode, EffectBorderMode::Hard);
        ORV_WRITE_IF_CHANGED(crop, SourceRectangle, (::Windows::Foundation::Rect{key[0], key[1], key[2], key[3]}));
        stage.Input(u"Source", layer);
        layer = stage.Commit();
    }
    const float amount = float(
        ImageProcessingCore::ClampParameter(data.Amount(), TintEffectData::kMinAmount, TintEffectData::kMaxAmount));
    if (amount >= 1) {
        m_opacity.ClearOutputSource();  // kept for a later fade, let go of the layer
    } else {
        auto stage = m_opacity.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), Opacity, amount);
        stage.Input(u"Source", layer);
        layer = stage.Commit();
    }
    ImageProcessingCore::ICanvasImage result;
    {
        auto stage = m_blend.Begin(r.options);
        if (stage.Fresh()) stage.Target().Mode(BlendEffectMode::Multiply);
        stage.Input(u"Background", EffectSourceOf(r.source));
        stage.Input(u"Foreground", layer);
        result = stage.Commit();
    }
    const float scale = TintWhiteLevelScale(data.WhiteLevelCompensationMode(), PremultipliedBelowOne(color), amount,
                                            data.WhiteLevelScale());
    const bool clamp = data.ClampOutput();
    if (!clamp && scale == 1) {
        m_whiteLevel.ClearOutputSource();
        return result;
    }
    Matrix5x4 m{};
    m.M11 = m.M22 = m.M33 = scale;
    m.M44 = 1;
    auto stage = m_whiteLevel.Begin(r.options);
    ORV_WRITE_IF_CHANGED(stage.Target(), ColorMatrix, m);
    ORV_WRITE_IF_CHANGED(stage.Target(), ClampOutput, clamp);
    stage.Input(u"Source", result);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
