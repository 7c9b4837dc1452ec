/*
 * Converts an image between the working colour space and the space an effect wants, in either
 * direction. Depending on the code, Apply uses the nested colour-management realizer, the
 * transfer-curve shader, or neither, and closes the output of the one it does not need. The codes
 * exclude one another, so at most one conversion runs per call. The remaining methods pass cache
 * questions and clearing on to both holders, whichever was used last.
 */
#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;

bool EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(const IReadOnlyEffectRealizerOptions& options) {
    // A profile overrides the plain colour space setting even when the two disagree.
    if (const auto profile = options.EffectProcessingColorProfile())
        return profile.ColorSpace() == CanvasColorSpace::ScRgb;
    return options.EffectProcessingColorSpace() == CanvasColorSpace::ScRgb;
}

ICanvasImage EffectColorSpaceConversionSlot::Nested(std::int32_t code, bool back,
                                                    const IRootEffectAssetLoader& assetLoader,
                                                    const ICanvasImage& image, const Win2DCore::IDeviceWrapper& device,
                                                    const IReadOnlyEffectRealizerOptions& options,
                                                    bool keepCachedResources) {
    // Apply calls this for codes 2 and 3 only, so anything that is not sRGB here is linear scRGB.
    const CanvasColorSpace effectSpace = code == kSrgb ? CanvasColorSpace::Srgb : CanvasColorSpace::ScRgb;
    // Handed to the nested realizer, which calls it with a data record to fill; a null one is
    // replaced by a new record.
    const auto fill = [&](BuiltIn::ColorManagementEffectData data) {
        if (!data) data = rt::make<ColorManagementEffectData>().as<BuiltIn::ColorManagementEffectData>();
        // Only the two descriptions are written: a new record's defaults make the conversion alone.
        if (!back) {
            // The working space is described by profile, colour space and dynamic range, the
            // effect's space by its colour space alone. The two descriptions swap sides for the
            // way back.
            data.InputColorProfile(options.EffectProcessingColorProfile());
            data.InputNaturalColorSpace(options.EffectProcessingColorSpace());
            data.InputColorSpaceDynamicRange(options.EffectProcessingColorSpaceDynamicRange());
            // The effect's side has no profile. It is set to null explicitly because the record
            // passed in may be an existing one.
            data.OutputColorProfile(nullptr);
            data.OutputNaturalColorSpace(effectSpace);
        } else {
            data.InputColorProfile(nullptr);
            data.InputNaturalColorSpace(effectSpace);
            data.OutputColorProfile(options.EffectProcessingColorProfile());
            data.OutputNaturalColorSpace(options.EffectProcessingColorSpace());
            data.OutputColorSpaceDynamicRange(options.EffectProcessingColorSpaceDynamicRange());
        }
        return data;
    };
    return m_nested.Apply(fill, assetLoader, image, device, options, keepCachedResources);
}

ICanvasImage EffectColorSpaceConversionSlot::Apply(std::int32_t code, bool linearWorkingSpace, bool back,
                                                   const IRootEffectAssetLoader& assetLoader, const ICanvasImage& image,
                                                   const Win2DCore::IDeviceWrapper& device,
                                                   const IReadOnlyEffectRealizerOptions& options,
                                                   bool keepCachedResources) {
    ICanvasImage result = image;
    // For other codes the nested output is closed, so switching an effect from code 2 to 1 leaves
    // no unused conversion behind.
    if (code == kSrgb || code == kScRgb)
        result = Nested(code, back, assetLoader, image, device, options, keepCachedResources);
    else
        m_nested.ClearOutput(true);
    // Over a working space that is not linear, code 1 changes nothing and the image passes through
    // as it came.
    if (code == kSrgbEncoded && linearWorkingSpace) {
        auto stage = m_shader.Begin(options);
        ORV_WRITE_IF_CHANGED(stage.Target(), Invert, !back);  // into the effect: linear to encoded
        stage.Input(u"Source", result);
        result = stage.Commit();
    } else {
        m_shader.ClearOutput(true);
    }
    if (!keepCachedResources) ClearOutput(false);  // the returned image uses them: let go, not closed
    return result;
}

// Both holders are told, since this method does not track which of them the last Apply used.
void EffectColorSpaceConversionSlot::ClearOutputSource() {
    m_nested.ClearOutputSource();
    m_shader.ClearOutputSource();
}

// The flag goes through unchanged: Apply passes false at its end to release outputs that its
// result still uses.
void EffectColorSpaceConversionSlot::ClearOutput(bool closeOutput) {
    m_nested.ClearOutput(closeOutput);
    m_shader.ClearOutput(closeOutput);
}

bool EffectColorSpaceConversionSlot::HasCachedResources() const {
    return m_shader.HasCachedResources() || m_nested.HasCachedResources();
}

// A null image matches nothing, so it is answered before either cache is asked.
bool EffectColorSpaceConversionSlot::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    if (!image) return false;
    return m_shader.HasCachedRealizedEffect(image, includeNested) ||
           m_nested.HasCachedRealizedEffect(image, includeNested);
}

ICanvasImage ApplyEffectColorSpaceConversion(EffectColorSpaceConversionSlot& slot, std::int32_t code,
                                             bool linearWorkingSpace, bool back,
                                             const IRootEffectAssetLoader& assetLoader, const ICanvasImage& image,
                                             const Win2DCore::IDeviceWrapper& device,
                                             const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources) {
    return slot.Apply(code, linearWorkingSpace, back, assetLoader, image, device, options, keepCachedResources);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
