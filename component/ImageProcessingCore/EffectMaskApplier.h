#pragma once
// The mask step every realizer passes its output through: it keeps one mask realizer while the
// record has a mask, and drops it when the record has none, cannot have one, or the call keeps
// nothing.
#include <mutex>

#include "component/Effects/EffectMaskRealizer.g.h"
#include "component/Effects/IEffectData.g.h"

namespace OrvinellComponent::ImageProcessingCore {

class EffectMaskApplier {
public:
    using ICanvasImage = ::Microsoft::Graphics::Canvas::ICanvasImage;

    EffectMaskApplier() = default;
    EffectMaskApplier(const EffectMaskApplier&) = delete;
    EffectMaskApplier& operator=(const EffectMaskApplier&) = delete;

    ICanvasImage Apply(const Effects::IEffectData& effectData, const ICanvasImage& source, const ICanvasImage& output,
                       const Win2DCore::IDeviceWrapper& device, const Effects::IReadOnlyEffectRealizerOptions& options,
                       bool keepCachedResources, const Effects::IImageProcessingState& processingState);
    void ClearOutputSource();
    void ClearOutput(bool closeOutput);
    bool HasCachedResources() const;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const;
    Effects::IEffectMaskRealizer GetCachedMaskRealizer() const;

private:
    mutable std::recursive_mutex m_lock;
    Effects::IEffectMaskRealizer m_maskRealizer;
};

}  // namespace OrvinellComponent::ImageProcessingCore
