/*
 * Copies the record's settings into the kept edge detection effect, limiting the numeric ones on
 * the way, then attaches the source and commits the stage.
 */
#include "component/Effects/BuiltIn/EdgeDetectionEffectRealizer.h"

#include "component/Effects/BuiltIn/EdgeDetectionEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::EdgeDetectionEffectMode;

ImageProcessingCore::ICanvasImage EdgeDetectionEffectRealizer::BuildGraph(const IEdgeDetectionEffectData& data,
                                                                          const ImageProcessingCore::Realization& r) {
    auto stage = m_edgeDetection.Begin(r.options);
    const EdgeDetectionEffect& effect = stage.Target();
    // Any mode but Prewitt is Sobel, so an unknown value never reaches Win2D.
    ORV_WRITE_IF_CHANGED(effect, Mode,
                         data.Mode() == 1 ? EdgeDetectionEffectMode::Prewitt : EdgeDetectionEffectMode::Sobel);
    // The limit is applied here as the value is used, in double, before narrowing to the float the
    // effect takes.
    ORV_WRITE_IF_CHANGED(
        effect, Amount,
        float(ImageProcessingCore::ClampParameter(data.Amount(), 0, EdgeDetectionEffectData::kMaxAmount)));
    const double radius =
        ImageProcessingCore::ClampParameter(data.BlurRadius(), 0, EdgeDetectionEffectData::kMaxBlurRadius);
    // A third of the limited radius: 30 gives 10, and 45 is first cut to 30 and so gives 10 too.
    ORV_WRITE_IF_CHANGED(effect, BlurAmount, float(radius / 3));
    ORV_WRITE_IF_CHANGED(effect, OverlayEdges, data.OverlayEdges());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
