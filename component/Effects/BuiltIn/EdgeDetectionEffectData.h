#pragma once
// Edges by Sobel (Mode 0, and any other value) or Prewitt (Mode 1) after a blur of up to BlurRadius
// 30, Amount in [0, 1], drawn over the image with OverlayEdges.
#include <cstdint>

#include "component/Effects/BuiltIn/EdgeDetectionEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct EdgeDetectionFields {
    std::int32_t Mode = 0;
    double Amount = 0.5;
    double BlurRadius = 0;
    bool OverlayEdges = false;
    bool operator==(const EdgeDetectionFields&) const = default;
};

class EdgeDetectionEffectData
    : public ImageProcessingCore::EffectData<EdgeDetectionEffectData, EdgeDetectionEffectDataT<EdgeDetectionEffectData>,
                                             EdgeDetectionFields> {
public:
    static constexpr rt::guid kEffectTypeId{"43B4AA1E-3A19-482B-A377-D6FA8F7840E0"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::EdgeDetection;
    ORV_EFFECT_DATA_MAX(Amount, 1)
    ORV_EFFECT_DATA_MAX(BlurRadius, 30)

    ORV_EFFECT_DATA_FIELD(Mode)
    ORV_EFFECT_DATA_FIELD(Amount)
    ORV_EFFECT_DATA_FIELD(BlurRadius)
    ORV_EFFECT_DATA_FIELD(OverlayEdges)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
