#pragma once
// The conversions around an effect that works in a colour space of its own (the EffectColorSpace
// code of its record): into that space before the effect's step and back after it. Codes 2 (sRGB)
// and 3 (linear scRGB) convert through a nested colour-management realizer; code 1 applies the
// sRGB transfer curve alone with the shader effect, and only over a linear working space; any
// other code converts nothing.
#include <cstdint>

#include "component/Effects/BuiltIn/NestedColorManagement.h"
#include "component/Effects/BuiltIn/SrgbToScRgbEffectRealizer.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ICanvasImage;

// What one direction of the conversion keeps between renders; a realizer holds one for the way
// in and one for the way back, registered as parts of its caches.
class EffectColorSpaceConversionSlot final : public ImageProcessingCore::RealizerPart {
public:
    static constexpr std::int32_t kSrgbEncoded = 1;
    static constexpr std::int32_t kSrgb = 2;
    static constexpr std::int32_t kScRgb = 3;

    explicit EffectColorSpaceConversionSlot(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }
    EffectColorSpaceConversionSlot(const EffectColorSpaceConversionSlot&) = delete;
    EffectColorSpaceConversionSlot& operator=(const EffectColorSpaceConversionSlot&) = delete;

    void ClearOutputSource() override;
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const override;

    // Whether the working colour space of `options` is linear: the profile's colour space when a
    // profile is set, else the options' colour space.
    static bool IsWorkingSpaceLinear(const IReadOnlyEffectRealizerOptions& options);

    // One conversion: back is false from the working space into the effect's, true the other
    // way. The image itself when nothing applies.
    ICanvasImage Apply(std::int32_t code, bool linearWorkingSpace, bool back, const IRootEffectAssetLoader& assetLoader,
                       const ICanvasImage& image, const Win2DCore::IDeviceWrapper& device,
                       const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources);

private:
    ICanvasImage Nested(std::int32_t code, bool back, const IRootEffectAssetLoader& assetLoader,
                        const ICanvasImage& image, const Win2DCore::IDeviceWrapper& device,
                        const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources);
    using ShaderSlot = ImageProcessingCore::OutputSlot<Custom::SrgbToScRgbEffect>;
    // A constant rather than a temporary list: GCC 12 warns that the temporary may be read
    // uninitialized once a realizer holding two of these slots is inlined.
    static constexpr std::array<ShaderSlot::Input, 1> kShaderInputs{
        {{u"Source", ImageProcessingCore::SetSource<Custom::SrgbToScRgbEffect>}}};
    ShaderSlot m_shader{kShaderInputs,
                        &ImageProcessingCore::MakeComponentEffect<Custom::SrgbToScRgbEffect,
                                                                  Custom::implementation::SrgbToScRgbEffect>};
    NestedColorManagement m_nested;
};

ICanvasImage ApplyEffectColorSpaceConversion(EffectColorSpaceConversionSlot& slot, std::int32_t code,
                                             bool linearWorkingSpace, bool back,
                                             const IRootEffectAssetLoader& assetLoader, const ICanvasImage& image,
                                             const Win2DCore::IDeviceWrapper& device,
                                             const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources);

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
