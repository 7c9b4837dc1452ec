/*
 * Declares the realizer that holds one edge detection effect and refreshes it from the record
 * instead of building a new one per render.
 */
#pragma once
// One Win2D edge detection effect over the source.
#include "component/Effects/BuiltIn/EdgeDetectionEffectData.g.h"
#include "component/Effects/BuiltIn/EdgeDetectionEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/EdgeDetectionEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::EdgeDetectionEffect;

// BuildGraph is reached through the class passed to the base template, not through a virtual
// override.
class EdgeDetectionEffectRealizer
    : public ImageProcessingCore::EffectRealizer<EdgeDetectionEffectRealizer,
                                                 EdgeDetectionEffectRealizerT<EdgeDetectionEffectRealizer>,
                                                 IEdgeDetectionEffectData> {
public:
    ImageProcessingCore::ICanvasImage BuildGraph(const IEdgeDetectionEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // A reference to the member, valid only as long as this realizer lives.
    ImageProcessingCore::OutputSlot<EdgeDetectionEffect>& Slot() noexcept { return m_edgeDetection; }

private:
    // Binds the "Source" input to its setter; BuildGraph must use exactly this name.
    ImageProcessingCore::OutputSlot<EdgeDetectionEffect> m_edgeDetection{
        *this, {{{u"Source", ImageProcessingCore::SetSource<EdgeDetectionEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
