/*
 * Remaps the tonal range of each channel, then of red, green and blue together, each mapping given
 * by a start point, an end point and a gamma. The image passes through an optional clamp, a
 * conversion into the effect's colour space, the channel shader, the value shader and a conversion
 * back. A shader whose mappings are all identities is left out of the chain. Since either shader
 * may be absent, the requested clamps have no fixed place: each is made by whichever stage is
 * present at the right point.
 */
#include "component/Effects/BuiltIn/LevelsEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorAdjustments.h"
#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/LevelsEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

constexpr int kValue = 4;  // after red, green, blue and alpha

// One channel's mapping on a levels shader.
#define ORV_WRITE_LEVELS(effect, Channel, mapping)                             \
    ORV_WRITE_IF_CHANGED(effect, Channel##StartPointMapping, (mapping).start); \
    ORV_WRITE_IF_CHANGED(effect, Channel##EndPointMapping, (mapping).end);     \
    ORV_WRITE_IF_CHANGED(effect, Channel##InverseGamma, (mapping).inverseGamma)

}  // namespace

ImageProcessingCore::ICanvasImage LevelsEffectRealizer::BuildGraph(const ILevelsEffectData& data,
                                                                   const ImageProcessingCore::Realization& r) {
    const std::int32_t space = data.EffectColorSpace();
    const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(r.options);
    // A colour space of the effect's own is only meaningful in [0, 1]: both clamps are forced.
    const bool ownSpace = space != 0 && space != EffectColorSpaceConversionSlot::kSrgbEncoded;
    // From here on the code uses these two flags, not the data's: with a colour space of its own
    // the effect clamps even when both properties are false.
    const bool clampInput = data.ClampInput() || ownSpace;
    const bool clampOutput = data.ClampOutput() || ownSpace;
    const bool clampBeforeValue = data.ClampBeforeValueAdjustment();
    // The order is fixed by the indices used below: 0 to 3 are red, green, blue and alpha, and
    // kValue is the mapping they share.
    const LevelsMapping g[5] = {
        NormalizeLevels(data.RedStartPointMapping(), data.RedEndPointMapping(), data.RedGamma()),
        NormalizeLevels(data.GreenStartPointMapping(), data.GreenEndPointMapping(), data.GreenGamma()),
        NormalizeLevels(data.BlueStartPointMapping(), data.BlueEndPointMapping(), data.BlueGamma()),
        NormalizeLevels(data.AlphaStartPointMapping(), data.AlphaEndPointMapping(), data.AlphaGamma()),
        NormalizeLevels(data.ValueStartPointMapping(), data.ValueEndPointMapping(), data.ValueGamma())};
    const bool channelsIdentity = g[0].identity && g[1].identity && g[2].identity && g[3].identity;
    const bool valueIdentity = g[kValue].identity;

    ICanvasImage image = r.source;
    // Without a channel stage to clamp, a clamp asked for before or after the mappings is made
    // here, in the working space.
    if (clampInput || (clampOutput && channelsIdentity && valueIdentity) || (clampBeforeValue && channelsIdentity)) {
        auto stage = m_clamp.Begin(r.options);
        if (stage.Fresh()) stage.Target().ClampOutput(true);
        stage.Input(u"Source", EffectSourceOf(image));
        image = stage.Commit();
    } else {
        m_clamp.ClearOutput(true);
    }
    // Entry and exit must be given the same space and linear flag, so that the image comes back to
    // the working space it left; the boolean after them tells the two directions apart.
    image = ApplyEffectColorSpaceConversion(m_entry, space, linear, false, r.assetLoader, image, r.device, r.options,
                                            r.keepCachedResources);
    if (channelsIdentity) {
        m_channels.ClearOutputSource();  // kept for a later mapping
    } else {
        auto stage = m_channels.Begin(r.options);
        const Custom::LevelsEffect& effect = stage.Target();
        ORV_WRITE_LEVELS(effect, Red, g[0]);
        // One changed channel brings in the whole shader, so the others are switched off one by
        // one. With only a red gamma set, green, blue and alpha are disabled and pass through.
        ORV_WRITE_IF_CHANGED(effect, RedDisable, g[0].identity);
        ORV_WRITE_LEVELS(effect, Green, g[1]);
        ORV_WRITE_IF_CHANGED(effect, GreenDisable, g[1].identity);
        ORV_WRITE_LEVELS(effect, Blue, g[2]);
        ORV_WRITE_IF_CHANGED(effect, BlueDisable, g[2].identity);
        ORV_WRITE_LEVELS(effect, Alpha, g[3]);
        ORV_WRITE_IF_CHANGED(effect, AlphaDisable, g[3].identity);
        // This stage clamps if it is the last one or if the value mapping is to receive clamped
        // input. With an output clamp, a value mapping and no clamp before it, values above 1 pass
        // on from here and are clamped after the value mapping.
        ORV_WRITE_IF_CHANGED(effect, ClampOutput, (clampOutput && valueIdentity) || clampBeforeValue);
        stage.Input(u"Source", EffectSourceOf(image));
        image = stage.Commit();
    }
    if (valueIdentity) {
        m_value.ClearOutputSource();
    } else {
        // The value mapping acts on red, green and blue together, never on alpha.
        auto stage = m_value.Begin(r.options);
        const Custom::LevelsEffect& effect = stage.Target();
        // Constant for this slot, so it is set once; the channel shader above is a separate effect
        // whose alpha switch follows its mapping.
        if (stage.Fresh()) effect.AlphaDisable(true);
        // The same mapping goes to all three channels, so a grey pixel with equal components stays
        // grey.
        ORV_WRITE_LEVELS(effect, Red, g[kValue]);
        ORV_WRITE_LEVELS(effect, Green, g[kValue]);
        ORV_WRITE_LEVELS(effect, Blue, g[kValue]);
        ORV_WRITE_IF_CHANGED(effect, ClampOutput, clampOutput);
        stage.Input(u"Source", EffectSourceOf(image));
        image = stage.Commit();
    }
    return ApplyEffectColorSpaceConversion(m_exit, space, linear, true, r.assetLoader, image, r.device, r.options,
                                           r.keepCachedResources);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation

#undef ORV_WRITE_LEVELS
