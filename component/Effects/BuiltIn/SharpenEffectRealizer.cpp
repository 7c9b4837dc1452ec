#include "component/Effects/BuiltIn/SharpenEffectRealizer.h"

#include "component/Effects/BuiltIn/SharpenEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// The record's [0, 1] is Win2D's [0, 10], for the threshold as for the amount.
float TenTimes(double value, double minimum, double maximum) noexcept {
    return float(10 * ImageProcessingCore::ClampParameter(value, minimum, maximum));
}

}  // namespace

ImageProcessingCore::ICanvasImage SharpenEffectRealizer::BuildGraph(const ISharpenEffectData& data,
                                                                    const ImageProcessingCore::Realization& r) {
    using Data = SharpenEffectData;
    auto stage = m_sharpen.Begin(r.options);
    const SharpenEffect& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(effect, Amount, TenTimes(data.Amount(), Data::kMinAmount, Data::kMaxAmount));
    ORV_WRITE_IF_CHANGED(effect, Threshold, TenTimes(data.Threshold(), Data::kMinThreshold, Data::kMaxThreshold));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
