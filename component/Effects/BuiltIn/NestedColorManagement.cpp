#include "component/Effects/BuiltIn/NestedColorManagement.h"

#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage NestedColorManagement::Apply(
    const Fill& fill, const IRootEffectAssetLoader& assetLoader, const ImageProcessingCore::ICanvasImage& image,
    const Win2DCore::IDeviceWrapper& device, const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources) {
    BuiltIn::ColorManagementEffectData data{nullptr};
    IEffectRealizer realizer{nullptr};
    {
        std::lock_guard lock(m_lock);
        data = m_data;
        realizer = m_realizer;
    }
    data = fill(data);  // outside the lock: the record takes its own
    if (!realizer) realizer = ColorManagementEffectRealizer::CreateNewInstance();
    {
        std::lock_guard lock(m_lock);
        if (!m_data) m_data = data;
        if (!m_realizer) m_realizer = realizer;
    }
    // No state: the nested record is never reported.
    const auto converted = realizer.ApplyEffectToImageSource(data.as<IEffectData>(), assetLoader, image, device,
                                                             options, keepCachedResources, nullptr);
    return converted ? converted : image;
}

BuiltIn::ColorManagementEffectData NestedColorManagement::Data() const {
    std::lock_guard lock(m_lock);
    return m_data;
}

IEffectRealizer NestedColorManagement::Held() const {
    std::lock_guard lock(m_lock);
    return m_realizer;
}

void NestedColorManagement::ClearOutputSource() {
    if (const auto held = Held()) held.ClearOutputSource();
}

void NestedColorManagement::ClearOutput(bool closeOutput) {
    IEffectRealizer held{nullptr};
    {
        std::lock_guard lock(m_lock);
        m_data = nullptr;
        held = std::exchange(m_realizer, nullptr);
    }
    if (held) held.ClearOutput(closeOutput);
}

bool NestedColorManagement::HasCachedResources() const { return bool(Held()); }

bool NestedColorManagement::HasCachedRealizedEffect(const ImageProcessingCore::ICanvasImage& image,
                                                    bool includeNested) const {
    const auto held = Held();
    return held && held.HasCachedRealizedEffect(image, includeNested);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
