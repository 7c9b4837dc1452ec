#pragma once
// How an image goes from its input colour description to its output one: pre-conversion to
// linear scRGB, tone mapping, white-level scales and clamps, and which stage's output to cache.
// The record only stores; the realizer decides.
#include <cstdint>

#include "component/Effects/BuiltIn/ColorManagementEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;

struct ColorManagementFields {
    ColorManagementProfile InputColorProfile{nullptr};
    CanvasColorSpace InputNaturalColorSpace = CanvasColorSpace::Srgb;
    std::int32_t InputColorSpaceDynamicRange = 0;
    ColorManagementProfile OutputColorProfile{nullptr};
    CanvasColorSpace OutputNaturalColorSpace = CanvasColorSpace::Srgb;
    std::int32_t OutputColorSpaceDynamicRange = 0;
    std::int32_t HdrToneMapping = 1;
    float InputMaxLuminance = 0;
    float OutputMaxLuminance = 0;
    bool IsToneMapTargetHdr = false;
    float WhiteLevelScale = 1;
    bool ApplyAdjustmentsAfterColorManagement = false;
    bool ToneMapBeforeWhiteLevelScale = false;
    bool PreConvertToScRgb = false;
    bool ClampBeforeWhiteLevelScale = false;
    bool ClampAfterWhiteLevelScale = false;
    float FinalWhiteLevelScale = 1;
    std::int32_t CacheOutput = 0;
    bool operator==(const ColorManagementFields&) const = default;  // profiles by identity
};

class ColorManagementEffectData
    : public ImageProcessingCore::EffectData<
          ColorManagementEffectData, ColorManagementEffectDataT<ColorManagementEffectData>, ColorManagementFields> {
public:
    static constexpr rt::guid kEffectTypeId{"A9F17923-C3E8-40AE-914B-FEC08CB11566"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::ColorManagement;

    // A mask may be set and compared, but the realizer never applies one.
    static bool CanHaveEffectMask() { return false; }

    ORV_EFFECT_DATA_FIELD(InputColorProfile)
    ORV_EFFECT_DATA_FIELD(InputNaturalColorSpace)
    ORV_EFFECT_DATA_FIELD(InputColorSpaceDynamicRange)
    ORV_EFFECT_DATA_FIELD(OutputColorProfile)
    ORV_EFFECT_DATA_FIELD(OutputNaturalColorSpace)
    ORV_EFFECT_DATA_FIELD(OutputColorSpaceDynamicRange)
    ORV_EFFECT_DATA_FIELD(HdrToneMapping)
    ORV_EFFECT_DATA_FIELD(InputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(OutputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(IsToneMapTargetHdr)
    ORV_EFFECT_DATA_FIELD(WhiteLevelScale)
    ORV_EFFECT_DATA_FIELD(ApplyAdjustmentsAfterColorManagement)
    ORV_EFFECT_DATA_FIELD(ToneMapBeforeWhiteLevelScale)
    ORV_EFFECT_DATA_FIELD(PreConvertToScRgb)
    ORV_EFFECT_DATA_FIELD(ClampBeforeWhiteLevelScale)
    ORV_EFFECT_DATA_FIELD(ClampAfterWhiteLevelScale)
    ORV_EFFECT_DATA_FIELD(FinalWhiteLevelScale)
    ORV_EFFECT_DATA_FIELD(CacheOutput)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
