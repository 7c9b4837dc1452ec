#include "component/Effects/BuiltIn/OutputClampPart.h"

#include "component/Effects/BuiltIn/ClampEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ICanvasImage;

ICanvasImage OutputClampPart::Apply(double start, double end, const ImageProcessingCore::Realization& r,
                                    const ICanvasImage& image) {
    BuiltIn::ClampEffectData record{nullptr};
    IEffectRealizer realizer{nullptr};
    {
        std::lock_guard lock(m_lock);
        if (!m_record) m_record = rt::make<ClampEffectData>();
        record = m_record;
    }
    record.ClampRedStart(start), record.ClampRedEnd(end);
    record.ClampGreenStart(start), record.ClampGreenEnd(end);
    record.ClampBlueStart(start), record.ClampBlueEnd(end);
    {
        std::lock_guard lock(m_lock);
        if (!m_realizer) m_realizer = ClampEffectRealizer::CreateNewInstance();
        realizer = m_realizer;
    }
    const auto clamped = realizer.ApplyEffectToImageSource(record, r.assetLoader, image, r.device, r.options,
                                                           r.keepCachedResources, nullptr);
    return clamped ? clamped : image;
}

BuiltIn::ClampEffectData OutputClampPart::Record() const {
    std::lock_guard lock(m_lock);
    return m_record;
}

IEffectRealizer OutputClampPart::Realizer() const {
    std::lock_guard lock(m_lock);
    return m_realizer;
}

void OutputClampPart::ClearOutputSource() {
    if (const auto realizer = Realizer()) realizer.ClearOutputSource();
}

void OutputClampPart::ClearOutput(bool closeOutput) {
    if (const auto realizer = Realizer()) realizer.ClearOutput(closeOutput);
}

bool OutputClampPart::HasCachedResources() const {
    const auto realizer = Realizer();
    return realizer && realizer.HasCachedResources();
}

bool OutputClampPart::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    const auto realizer = Realizer();
    return realizer && realizer.HasCachedRealizedEffect(image, includeNested);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
