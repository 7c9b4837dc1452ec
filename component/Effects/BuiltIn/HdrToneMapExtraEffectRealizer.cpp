/*
 * Finds the input peak for a tone map, lets a nested realizer do the mapping and applies the mask
 * to the outcome. ApplyEffectToImageSource first looks for a cached output, which
 * LuminanceMayHaveMoved can still reject because the peak may depend on more than the record.
 * Otherwise InputLuminance supplies the peak and remembers it for later calls. m_lock guards that
 * memory and the nested objects' pointers; it is not held while measuring or while the nested
 * realizer renders.
 */
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectRealizer.h"

#include <optional>

#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

IEffectRealizer HdrToneMapExtraEffectRealizer::CreateNewInstance() {
    return rt::as_projected<IEffectRealizer>(rt::make_self<HdrToneMapExtraEffectRealizer>());
}

bool HdrToneMapExtraEffectRealizer::CanRealizeEffectData(const IEffectData& effectData) const {
    // A null record is accepted too; applying one simply returns the source.
    return !effectData || bool(effectData.try_as<IHdrToneMapExtraEffectData>());
}

bool HdrToneMapExtraEffectRealizer::LuminanceMayHaveMoved(std::int32_t mode, const ICanvasImage& source,
                                                          const IImageProcessingState& state, bool changed) const {
    std::lock_guard lock(m_lock);
    // Without a processing state nothing vouches for the effects before this one, so even the same
    // image object counts as moved.
    if (mode == HdrToneMapExtraEffectData::kMeasured) return !(m_measuredImage == source && state && !changed);
    if (mode == HdrToneMapExtraEffectData::kOriginalImage)
        return !state || !(state.OriginalImageMaxLuminance() == m_storedLuminance);
    // In the other modes the peak comes from the record, which the prior-data lookup is given
    // itself.
    return false;
}

float HdrToneMapExtraEffectRealizer::InputLuminance(const IHdrToneMapExtraEffectData& data, std::int32_t mode,
                                                    const ICanvasImage& source, const Win2DCore::IDeviceWrapper& device,
                                                    const IReadOnlyEffectRealizerOptions& options,
                                                    const IImageProcessingState& state, bool changed) {
    if (mode == HdrToneMapExtraEffectData::kMeasured) {
        {
            std::lock_guard lock(m_lock);
            // The mode is checked as well, since m_storedLuminance is shared by all modes.
            if (m_measuredImage == source && m_storedMode == mode && state && !changed) return m_storedLuminance;
        }
        // The histogram is rendered outside the lock.
        const auto measured = m_measure(device.as<Win2DCore::DeviceWrapper>(), source,
                                        options.EffectProcessingColorProfile(), options.EffectProcessingColorSpace());
        // A null result counts as 0, which fails the caller's test and leaves the source unmapped.
        const float in = measured ? measured.MaxLuminance() : 0;
        std::lock_guard lock(m_lock);
        // Image, peak and mode are stored under one lock, so a reader cannot pair one image with
        // another's peak.
        m_measuredImage = source;
        m_storedLuminance = in;
        m_storedMode = mode;
        return in;
    }
    std::lock_guard lock(m_lock);
    // Leaving measured mode drops the image, so a later return to that mode measures afresh and
    // the image is not kept alive.
    m_measuredImage = nullptr;
    if (mode == HdrToneMapExtraEffectData::kOriginalImage) {
        const float original = state ? state.OriginalImageMaxLuminance() : 0;
        // A missing, zero, negative or NaN peak becomes 80. With an output of 80 that means no
        // mapping, as 80 is not above 80.
        const float in = original > 0 ? original : kDefaultLuminance;
        m_storedLuminance = state ? in : 0;
        m_storedMode = mode;
        return in;
    }
    m_storedLuminance = 0;
    m_storedMode = mode;
    return data.InputMaxLuminance();
}

ICanvasImage HdrToneMapExtraEffectRealizer::ApplyEffectToImageSource(
    const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader, const ICanvasImage& source,
    const Win2DCore::IDeviceWrapper& device, const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
    const IImageProcessingState& processingState) {
    const auto data = effectData ? effectData.try_as<IHdrToneMapExtraEffectData>() : nullptr;
    if (!data) {
        // A null record or one of another type drops everything kept and adds no id to the state.
        ClearOutput(true);
        return source;
    }
    const std::uint64_t id = effectData.EffectInstanceId();
    // Asked before this effect's own id is added below. No state is treated as a change, which
    // forces a new measurement.
    const bool changed = processingState ? processingState.HavePriorEffectsChanged(id) : true;
    const std::int32_t mode = data.InputLuminanceMode();
    std::optional<ImageProcessingCore::PriorEffectDataCacheScope> scope;
    if (keepCachedResources) {
        scope.emplace(m_priorEffectData);
        const auto cached = m_priorEffectData.TryGetCachedOutput(effectData, options, source, true);
        if (cached && !LuminanceMayHaveMoved(mode, source, processingState, changed)) {
            if (processingState) processingState.AddRealizedEffectId(id, false);
            scope->Commit();
            return cached;
        }
    }
    // A cache hit reports the same id with false.
    if (processingState) processingState.AddRealizedEffectId(id, true);

    ICanvasImage output = source;
    const std::int32_t type = data.ToneMapEffectType();
    const float out = data.OutputMaxLuminance();
    const float in = InputLuminance(data, mode, source, device, options, processingState, changed);
    BuiltIn::HdrToneMapEffectData nestedData{nullptr};
    IEffectRealizer nested{nullptr};
    {
        std::lock_guard lock(m_lock);
        nestedData = m_nestedData;
        nested = m_nestedRealizer;
    }
    // No clamping here: the nested realizer clamps to its own range.
    if (!(in > 0 && out > 0 && in > out)) {
        // A NaN on either side fails the comparisons and lands here, although the nested realizer
        // would read it as 20000. The realizer itself stays for the next call.
        if (nested) nested.ClearOutput(true);
    } else {
        if (!nestedData) {
            nestedData = rt::make<HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
            std::lock_guard lock(m_lock);
            // The record was made outside the lock, so another call may have stored one first; the
            // first stored wins and is used by both. The nested realizer below follows the same
            // pattern.
            if (!m_nestedData) m_nestedData = nestedData;
            nestedData = m_nestedData;
        }
        nestedData.ToneMapEffectType(type);
        nestedData.InputMaxLuminance(in);
        nestedData.OutputMaxLuminance(out);
        nestedData.IsToneMapTargetHdr(data.IsToneMapTargetHdr());
        if (!nested) {
            nested = HdrToneMapEffectRealizer::CreateNewInstance();
            std::lock_guard lock(m_lock);
            if (!m_nestedRealizer) m_nestedRealizer = nested;
            nested = m_nestedRealizer;
        }
        // No state: the nested step reports nothing of its own.
        if (auto toneMapped = nested.ApplyEffectToImageSource(nestedData.as<IEffectData>(), assetLoader, source, device,
                                                              options, keepCachedResources, nullptr))
            output = toneMapped;
    }
    // Runs on the unmapped path too, where output is still the source.
    ICanvasImage result =
        m_maskApplier.Apply(effectData, source, output, device, options, keepCachedResources, processingState);
    // The scope was filled under this same flag, so it holds a value here.
    if (keepCachedResources) {
        m_priorEffectData.Store(effectData, options, source, result);
        scope->Commit();
    } else {
        ClearOutput(false);  // also forgets the measurement
    }
    return result;
}

// Copies the nested realizer out under the lock, so that the two clear members can call it after
// the lock is released.
IEffectRealizer HdrToneMapExtraEffectRealizer::ToneMapPart::Forget() {
    std::lock_guard lock(m_owner.m_lock);
    m_owner.m_measuredImage = nullptr;
    m_owner.m_storedLuminance = 0;
    // Differs from the measured mode, so the next measured call cannot reuse the zeroed peak.
    m_owner.m_storedMode = kNoStoredMode;
    return m_owner.m_nestedRealizer;
}

void HdrToneMapExtraEffectRealizer::ToneMapPart::ClearOutputSource() {
    if (const auto nested = Forget()) nested.ClearOutputSource();
}

void HdrToneMapExtraEffectRealizer::ToneMapPart::ClearOutput(bool closeOutput) {
    if (const auto nested = Forget()) nested.ClearOutput(closeOutput);
}

bool HdrToneMapExtraEffectRealizer::ToneMapPart::HasCachedResources() const {
    std::lock_guard lock(m_owner.m_lock);
    // A remembered image counts as a cached resource even when no nested realizer exists yet.
    return bool(m_owner.m_measuredImage) || (m_owner.m_nestedRealizer && m_owner.m_nestedRealizer.HasCachedResources());
}

bool HdrToneMapExtraEffectRealizer::ToneMapPart::HasCachedRealizedEffect(const ICanvasImage& image,
                                                                         bool includeNested) const {
    std::lock_guard lock(m_owner.m_lock);
    // The measured image is not matched here: it is an input, not a realized output.
    return m_owner.m_nestedRealizer && m_owner.m_nestedRealizer.HasCachedRealizedEffect(image, includeNested);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
