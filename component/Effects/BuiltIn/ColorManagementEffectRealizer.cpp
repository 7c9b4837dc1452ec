/*
 * Chains colour conversions, tone mapping, clamps and white-level scales into one image graph,
 * each stage reading the image the previous one returned. BuildGraph fixes the order and calls
 * Convert and Adjust, and Adjust calls ToneMap before or after its own stages. A stage with
 * nothing to do clears its slot and passes its input on, so effects from an earlier build do not
 * linger. A Pass travels along the chain and lets the first marked image be the one reported for
 * caching.
 */
#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"

#include <utility>

#include "component/Effects/BuiltIn/HdrToneMapEffectData.h"
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectRealizer.h"
#include "component/Images/CustomColorProfile.h"
#include "platform/runtime/box.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfileType;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;

namespace {

const ColourDescription kPlainSrgb{nullptr, CanvasColorSpace::Srgb, 0};
const ColourDescription kPlainScRgb{nullptr, CanvasColorSpace::ScRgb, 0};

// One side of a conversion: its profile is set again only when it is not the recorded one (a
// profile made from a natural colour space stands while that colour space stays).
template <typename Set>
void SetSide(ImageProcessingCore::RealizedOutputCache& cache, std::u16string_view profileKey,
             std::u16string_view spaceKey, const ColourDescription& colour, Set&& set) {
    if (const auto recorded = cache.LookupInput(profileKey)) {
        // A given profile must be the recorded object. Without one, the recorded space must match;
        // 0 is what an unreadable box yields and never counts as a match.
        if (colour.profile) {
            if (recorded == colour.profile) return;
        } else if (const auto space = cache.LookupInput(spaceKey)) {
            const auto value = rt::unbox_value_or<std::int32_t>(space, 0);
            if (value != 0 && value == std::int32_t(colour.space)) return;
        }
    }
    ColorManagementProfile used = colour.profile;
    if (used) {
        // With the space record left in place, going from sRGB to a given profile and back to sRGB
        // would match the old space, return early and leave the given profile on the effect.
        cache.EraseInput(spaceKey);
    } else {
        // A custom colour space says nothing without its profile; no profile is made up for it.
        if (colour.space == CanvasColorSpace::Custom)
            rt::throw_hresult(E_INVALIDARG, u"A colour without a profile needs the sRGB or scRGB colour space.");
        used = ColorManagementProfile(colour.space);
        cache.StoreInput(spaceKey, rt::box_value(std::int32_t(colour.space)));
    }
    cache.StoreInput(profileKey, used);
    set(used);
}

}  // namespace

// For code 1 the space plays no part: a profile that is not Extended counts even with scRGB. With
// code 0 the same profile counts for sRGB but not for scRGB.
bool ColourDescription::IsStandardRange() const {
    if (!profile) return false;
    const bool extended = profile.Type() == ColorManagementProfileType::Extended;
    if (range == 1) return !extended;
    if (range == 2) return false;
    return !extended && space != CanvasColorSpace::ScRgb;
}

struct ColorManagementEffectRealizer::Pass {
    const ImageProcessingCore::Realization& r;
    bool bestQuality;
    std::int32_t cacheOutput;
    bool marked = false;

    // Marks `image` as the output the caller should cache, once per realization.
    void Mark(const ICanvasImage& image) {
        if (marked || !r.processingState) return;
        // An image that is not an effect, such as a plain source passed through unchanged, is
        // reported as null and still uses up the one mark.
        r.processingState.EffectToCacheOutputFor(image ? image.try_as<ICanvasEffect>() : nullptr);
        marked = true;
    }
};

ICanvasImage ColorManagementEffectRealizer::Convert(ConversionSlot& slot, const ICanvasImage& input,
                                                    const ColourDescription& from, const ColourDescription& to,
                                                    const Pass& pass) {
    // The dynamic-range codes are not compared, so a difference in range alone cannot keep a stage
    // in place.
    if (Images::implementation::AreColorSpacesEquivalent(from.profile, from.space, to.profile, to.space)) {
        slot.ClearOutput(true);
        return input;
    }
    auto stage = slot.Begin(pass.r.options);
    const ColorManagementEffect& effect = stage.Target();
    SetSide(slot.Cache(), u"SourceColorProfile", u"SourceColorSpace", from,
            [&](const ColorManagementProfile& p) { effect.SourceColorProfile(p); });
    SetSide(slot.Cache(), u"OutputColorProfile", u"OutputColorSpace", to,
            [&](const ColorManagementProfile& p) { effect.OutputColorProfile(p); });
    if (pass.bestQuality) ORV_WRITE_IF_CHANGED(effect, Quality, ColorManagementEffectQuality::Best);
    stage.Input(u"Source", input);
    return stage.Commit();
}

NestedToneMap::Held NestedToneMap::Get() {
    Held held;
    {
        std::lock_guard lock(m_lock);
        held = m_held;
    }
    if (held.data && held.realizer) return held;
    // Made outside the lock; a record or realizer stored meanwhile wins.
    if (!held.data) held.data = rt::make<HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
    if (!held.realizer) held.realizer = HdrToneMapEffectRealizer::CreateNewInstance();
    std::lock_guard lock(m_lock);
    if (!m_held.data) m_held.data = held.data;
    if (!m_held.realizer) m_held.realizer = held.realizer;
    return m_held;
}

void NestedToneMap::ClearOutputSource() {
    Effects::IEffectRealizer realizer{nullptr};
    {
        // Only the reference is copied under the lock; the realizer is called after the lock is
        // released, so its work does not hold up other users of the pair.
        std::lock_guard lock(m_lock);
        realizer = m_held.realizer;
    }
    if (realizer) realizer.ClearOutputSource();
}

void NestedToneMap::ClearOutput(bool closeOutput) {
    Held taken;
    {
        std::lock_guard lock(m_lock);
        // Emptying the member first means a Get that follows makes a fresh pair, while the local
        // copy keeps the old realizer alive until it is cleared.
        taken = std::exchange(m_held, {});
    }
    if (taken.realizer) taken.realizer.ClearOutput(closeOutput);
}

bool NestedToneMap::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    std::lock_guard lock(m_lock);
    return m_held.realizer && m_held.realizer.HasCachedRealizedEffect(image, includeNested);
}

ICanvasImage ColorManagementEffectRealizer::ToneMap(const IColorManagementEffectData& data, const ICanvasImage& current,
                                                    const Pass& pass) {
    const std::int32_t mapping = data.HdrToneMapping();
    // The negated comparisons let NaN, like zero and negative values, switch tone mapping off. It
    // is also off with the record's defaults, where mapping is 1 but both luminances are 0.
    if (mapping == 0 || !(data.InputMaxLuminance() > 0) || !(data.OutputMaxLuminance() > 0)) {
        m_toneMap.ClearOutput(true);
        return current;
    }
    const auto nested = m_toneMap.Get();
    nested.data.ToneMapEffectType(mapping == 2 ? HdrToneMapEffectRealizer::kWin2D
                                               : HdrToneMapEffectRealizer::kReinhard);
    nested.data.InputMaxLuminance(data.InputMaxLuminance());
    nested.data.OutputMaxLuminance(data.OutputMaxLuminance());
    nested.data.IsToneMapTargetHdr(data.IsToneMapTargetHdr());
    const auto& r = pass.r;
    // No state: the nested record is never reported.
    const auto mapped = nested.realizer.ApplyEffectToImageSource(nested.data.as<IEffectData>(), r.assetLoader, current,
                                                                 r.device, r.options, r.keepCachedResources, nullptr);
    return mapped ? mapped : current;
}

// Runs the clamp, then the white level with its optional output clamp; the tone map goes before
// both or after both. The order matters, since a clamp that comes first cuts off values above 1
// that tone mapping could still compress.
ICanvasImage ColorManagementEffectRealizer::Adjust(const IColorManagementEffectData& data, ICanvasImage current,
                                                   Pass& pass) {
    const bool toneMapFirst = data.ToneMapBeforeWhiteLevelScale();
    if (toneMapFirst) current = ToneMap(data, current, pass);
    if (data.ClampBeforeWhiteLevelScale()) {
        auto stage = m_clamp.Begin(pass.r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ClampOutput, true);
        stage.Input(u"Source", current);
        current = stage.Commit();
    } else {
        m_clamp.ClearOutput(true);
    }
    const float w = data.WhiteLevelScale();
    const bool scales = w > 0 && w != 1;
    // Code 1 caches the image the white level reads, so a change of scale need not touch what
    // comes before. Without a scale the mark is left to the end of BuildGraph.
    if (scales && pass.cacheOutput == 1) pass.Mark(current);
    const bool clampAfter = data.ClampAfterWhiteLevelScale();
    if (!scales && !clampAfter) {
        m_whiteLevel.ClearOutput(true);
    } else {
        auto stage = m_whiteLevel.Begin(pass.r.options);
        // A clamp alone still needs this stage: with a scale of 0 and ClampAfterWhiteLevelScale
        // set, the matrix scales by 1 and only clamps.
        WriteWhiteLevelIfChanged(stage.Target(), w > 0 ? w : 1);
        ORV_WRITE_IF_CHANGED(stage.Target(), ClampOutput, clampAfter);
        stage.Input(u"Source", current);
        current = stage.Commit();
    }
    if (!toneMapFirst) current = ToneMap(data, current, pass);
    return current;
}

ImageProcessingCore::ICanvasImage ColorManagementEffectRealizer::BuildGraph(const IColorManagementEffectData& data,
                                                                            const ImageProcessingCore::Realization& r) {
    Pass pass{r, r.device.GetIsBestQualityColorProfileSupported(), data.CacheOutput()};
    const bool adjustAfter = data.ApplyAdjustmentsAfterColorManagement();
    ICanvasImage current = r.source;
    ColourDescription colour{data.InputColorProfile(), data.InputNaturalColorSpace(),
                             data.InputColorSpaceDynamicRange()};

    if (data.PreConvertToScRgb()) {
        // Standard-range input reaches scRGB by way of sRGB, in two conversions. Other input goes
        // to scRGB directly, and the second call then has the same description on both sides.
        const ColourDescription& intermediate = colour.IsStandardRange() ? kPlainSrgb : kPlainScRgb;
        current = Convert(m_conversions[0], current, colour, intermediate, pass);
        current = Convert(m_conversions[1], current, intermediate, kPlainScRgb, pass);
        colour = kPlainScRgb;
    } else {
        m_conversions[0].ClearOutput(true);
        m_conversions[1].ClearOutput(true);
    }

    // Adjust runs once per build, here or after the output conversion. Both places use the same
    // slots, so a second call would rewrite the stages of the first.
    if (!adjustAfter) current = Adjust(data, current, pass);

    const ColourDescription destination{data.OutputColorProfile(), data.OutputNaturalColorSpace(),
                                        data.OutputColorSpaceDynamicRange()};
    // Between plain scRGB and a standard-range profile, in either direction, the path stops at
    // sRGB. A plain sRGB destination has no profile, so it is not standard range here and is
    // converted to directly.
    const bool throughSrgb = (destination.IsPlain(CanvasColorSpace::ScRgb) && colour.IsStandardRange()) ||
                             (colour.IsPlain(CanvasColorSpace::ScRgb) && destination.IsStandardRange());
    if (throughSrgb) {
        current = Convert(m_conversions[2], current, colour, kPlainSrgb, pass);
        current = Convert(m_conversions[3], current, kPlainSrgb, destination, pass);
    } else {
        current = Convert(m_conversions[2], current, colour, destination, pass);
        m_conversions[3].ClearOutput(true);
    }

    if (adjustAfter) current = Adjust(data, current, pass);

    const float f = data.FinalWhiteLevelScale();
    // Zero, negative and NaN scales count as no scale, the same as 1.
    if (f > 0 && f != 1) {
        auto stage = m_final.Begin(r.options);
        WriteWhiteLevelIfChanged(stage.Target(), f);
        stage.Input(u"Source", current);
        current = stage.Commit();
    } else {
        m_final.ClearOutput(true);
    }
    // Has no effect if Adjust already marked its image. Code 2, or code 1 without a white-level
    // scale, reports the finished image.
    if (pass.cacheOutput != 0) pass.Mark(current);
    return current;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
