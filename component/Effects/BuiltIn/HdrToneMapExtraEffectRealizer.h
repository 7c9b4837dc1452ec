#pragma once
// Works out the input peak and realizes a private HdrToneMap record through a private HdrToneMap
// realizer. A measured peak is kept with the image it came from and reused while that image
// object comes back with nothing changed before this effect.
#include <cstdint>

#include "component/Effects/BuiltIn/HdrToneMapEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "component/Images/ImageCharacteristicsCalculator.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ICanvasImage;

class HdrToneMapExtraEffectRealizer : public HdrToneMapExtraEffectRealizerT<HdrToneMapExtraEffectRealizer>,
                                      public ImageProcessingCore::RealizerCaches {
public:
    using Measure =
        Images::ImageCharacteristicsData (*)(const Win2DCore::DeviceWrapper&, const ICanvasImage&,
                                             const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile&,
                                             ::Microsoft::Graphics::Canvas::CanvasColorSpace);
    static constexpr float kDefaultLuminance = 80;
    static constexpr std::int32_t kNoStoredMode = 2;

    HdrToneMapExtraEffectRealizer() = default;

    static IEffectRealizer CreateNewInstance();

    bool CanRealizeEffectData(const IEffectData& effectData) const;
    ICanvasImage ApplyEffectToImageSource(const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader,
                                          const ICanvasImage& source, const Win2DCore::IDeviceWrapper& device,
                                          const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
                                          const IImageProcessingState& processingState);

    // The peak measurement; tests replace it to count or fake measurements.
    Measure m_measure = &Images::implementation::CalculateImageCharacteristicsData;

private:
    // The measurement and the nested realizer, as a part the clear and query members visit; the
    // nested record and realizer outlive every clear.
    class ToneMapPart final : public ImageProcessingCore::RealizerPart {
    public:
        explicit ToneMapPart(HdrToneMapExtraEffectRealizer& owner) : m_owner(owner) { owner.Register(*this); }
        void ClearOutputSource() override;
        void ClearOutput(bool closeOutput) override;
        bool HasCachedResources() const override;
        bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const override;

    private:
        // Forgets the measurement and hands out the nested realizer, under the owner's lock.
        IEffectRealizer Forget();
        HdrToneMapExtraEffectRealizer& m_owner;
    };

    // Whether the peak found last may differ now, for a prior-data hit.
    bool LuminanceMayHaveMoved(std::int32_t mode, const ICanvasImage& source, const IImageProcessingState& state,
                               bool changed) const;
    float InputLuminance(const IHdrToneMapExtraEffectData& data, std::int32_t mode, const ICanvasImage& source,
                         const Win2DCore::IDeviceWrapper& device, const IReadOnlyEffectRealizerOptions& options,
                         const IImageProcessingState& state, bool changed);

    // Under m_lock.
    ICanvasImage m_measuredImage{nullptr};
    float m_storedLuminance = 0;
    std::int32_t m_storedMode = kNoStoredMode;
    BuiltIn::HdrToneMapEffectData m_nestedData{nullptr};
    IEffectRealizer m_nestedRealizer{nullptr};

    ToneMapPart m_part{*this};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
