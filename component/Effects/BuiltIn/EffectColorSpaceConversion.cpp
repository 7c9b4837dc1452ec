#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"

#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;

bool EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(const IReadOnlyEffectRealizerOptions& options) {
    if (const auto profile = options.EffectProcessingColorProfile())
        return profile.ColorSpace() == CanvasColorSpace::ScRgb;
    return options.EffectProcessingColorSpace() == CanvasColorSpace::ScRgb;
}

void EffectColorSpaceConversionSlot::DropNested(bool closeOutput) {
    IEffectRealizer nested{nullptr};
    {
        std::lock_guard lock(m_lock);
        m_nestedData = nullptr;
        nested = std::exchange(m_nestedRealizer, nullptr);
    }
    if (nested) nested.ClearOutput(closeOutput);
}

ICanvasImage EffectColorSpaceConversionSlot::Nested(std::int32_t code, bool back,
                                                    const IRootEffectAssetLoader& assetLoader,
                                                    const ICanvasImage& image, const Win2DCore::IDeviceWrapper& device,
                                                    const IReadOnlyEffectRealizerOptions& options,
                                                    bool keepCachedResources) {
    BuiltIn::ColorManagementEffectData data{nullptr};
    IEffectRealizer realizer{nullptr};
    {
        std::lock_guard lock(m_lock);
        data = m_nestedData;
        realizer = m_nestedRealizer;
    }
    const bool stored = bool(data);
    if (!data) data = rt::make<ColorManagementEffectData>().as<BuiltIn::ColorManagementEffectData>();
    const CanvasColorSpace effectSpace = code == kSrgb ? CanvasColorSpace::Srgb : CanvasColorSpace::ScRgb;
    // Only the two descriptions are written: a new record's defaults make the conversion alone.
    if (!back) {
        data.InputColorProfile(options.EffectProcessingColorProfile());
        data.InputNaturalColorSpace(options.EffectProcessingColorSpace());
        data.InputColorSpaceDynamicRange(options.EffectProcessingColorSpaceDynamicRange());
        data.OutputColorProfile(nullptr);
        data.OutputNaturalColorSpace(effectSpace);
    } else {
        data.InputColorProfile(nullptr);
        data.InputNaturalColorSpace(effectSpace);
        data.OutputColorProfile(options.EffectProcessingColorProfile());
        data.OutputNaturalColorSpace(options.EffectProcessingColorSpace());
        data.OutputColorSpaceDynamicRange(options.EffectProcessingColorSpaceDynamicRange());
    }
    if (!realizer) realizer = ColorManagementEffectRealizer::CreateNewInstance();
    {
        std::lock_guard lock(m_lock);
        if (!stored) m_nestedData = data;
        if (!m_nestedRealizer) m_nestedRealizer = realizer;
    }
    // No state: the nested record is never reported.
    const auto converted = realizer.ApplyEffectToImageSource(data.as<IEffectData>(), assetLoader, image, device,
                                                             options, keepCachedResources, nullptr);
    return converted ? converted : image;
}

ICanvasImage EffectColorSpaceConversionSlot::Apply(std::int32_t code, bool linearWorkingSpace, bool back,
                                                   const IRootEffectAssetLoader& assetLoader, const ICanvasImage& image,
                                                   const Win2DCore::IDeviceWrapper& device,
                                                   const IReadOnlyEffectRealizerOptions& options,
                                                   bool keepCachedResources) {
    ICanvasImage result = image;
    if (code == kSrgb || code == kScRgb)
        result = Nested(code, back, assetLoader, image, device, options, keepCachedResources);
    else
        DropNested(true);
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

void EffectColorSpaceConversionSlot::ClearOutputSource() {
    IEffectRealizer nested{nullptr};
    {
        std::lock_guard lock(m_lock);
        nested = m_nestedRealizer;
    }
    if (nested) nested.ClearOutputSource();
    m_shader.ClearOutputSource();
}

void EffectColorSpaceConversionSlot::ClearOutput(bool closeOutput) {
    DropNested(closeOutput);
    m_shader.ClearOutput(closeOutput);
}

bool EffectColorSpaceConversionSlot::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return m_shader.HasCachedResources() || bool(m_nestedRealizer);
}

bool EffectColorSpaceConversionSlot::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    if (!image) return false;
    std::lock_guard lock(m_lock);
    if (m_shader.HasCachedRealizedEffect(image, includeNested)) return true;
    return m_nestedRealizer && m_nestedRealizer.HasCachedRealizedEffect(image, includeNested);
}

ICanvasImage ApplyEffectColorSpaceConversion(EffectColorSpaceConversionSlot& slot, std::int32_t code,
                                             bool linearWorkingSpace, bool back,
                                             const IRootEffectAssetLoader& assetLoader, const ICanvasImage& image,
                                             const Win2DCore::IDeviceWrapper& device,
                                             const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources) {
    return slot.Apply(code, linearWorkingSpace, back, assetLoader, image, device, options, keepCachedResources);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
