#pragma once
// A nested colour-management realizer with the record it runs, kept from render to render: how a
// realizer converts an image of its own between colour spaces. Made on first use; a realizer
// registers it as one of its parts, or another part holds it.
#include <functional>
#include <mutex>

#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

class NestedColorManagement final : public ImageProcessingCore::RealizerPart {
public:
    using Fill = std::function<BuiltIn::ColorManagementEffectData(BuiltIn::ColorManagementEffectData kept)>;

    NestedColorManagement() = default;
    explicit NestedColorManagement(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }
    NestedColorManagement(const NestedColorManagement&) = delete;
    NestedColorManagement& operator=(const NestedColorManagement&) = delete;

    // `image` converted as the kept record (null the first time) says once `fill` has filled it
    // (and made it when null); the image itself when the realizer gives nothing back.
    ImageProcessingCore::ICanvasImage Apply(const Fill& fill, const IRootEffectAssetLoader& assetLoader,
                                            const ImageProcessingCore::ICanvasImage& image,
                                            const Win2DCore::IDeviceWrapper& device,
                                            const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources);

    void ClearOutputSource() override;
    // Lets the record and the realizer go, clearing the realizer after the lock.
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ImageProcessingCore::ICanvasImage& image, bool includeNested) const override;

    // The kept record and realizer, null before the first conversion and after a clear.
    BuiltIn::ColorManagementEffectData Data() const;
    IEffectRealizer Held() const;

private:
    mutable std::recursive_mutex m_lock;
    BuiltIn::ColorManagementEffectData m_data{nullptr};  // under m_lock
    IEffectRealizer m_realizer{nullptr};                 // under m_lock
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
