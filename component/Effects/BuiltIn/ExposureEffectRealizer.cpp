/*
 * Builds a chain of one or two effects: the exposure is always committed first, and its image is
 * either returned as it is or fed to the clamp.
 */
#include "component/Effects/BuiltIn/ExposureEffectRealizer.h"

#include "component/Effects/BuiltIn/ExposureEffectData.h"
#include "component/Effects/BuiltIn/LayerSteps.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage ExposureEffectRealizer::BuildGraph(const IExposureEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    ImageProcessingCore::ICanvasImage exposed;
    {
        // The block ends the exposure stage before the clamp slot is touched; only the committed
        // image leaves it.
        auto stage = m_exposure.Begin(r.options);
        // Doubled in double precision: the Win2D effect spans two stops each way.
        ORV_WRITE_IF_CHANGED(
            stage.Target(), Exposure,
            float(2 * ImageProcessingCore::ClampParameter(data.Amount(), ExposureEffectData::kMinAmount,
                                                          ExposureEffectData::kMaxAmount)));
        stage.Input(u"Source", r.source);
        exposed = stage.Commit();
    }
    if (!data.ClampOutput()) {
        // A clamp effect kept from an earlier realization is no longer part of the chain, so its
        // output is dropped.
        m_clamp.ClearOutput(true);
        return exposed;
    }
    return ClampedToUnit(m_clamp, r, exposed);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
