#pragma once
// One Win2D chroma key over the source. The key colour is brought into the working space by the
// sRGB curve and premultiplied; reuse is keyed by the source bounds too.
#include "component/Effects/BuiltIn/ChromaKeyEffectData.g.h"
#include "component/Effects/BuiltIn/ChromaKeyEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ChromaKeyEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::ChromaKeyEffect;

class ChromaKeyEffectRealizer
    : public ImageProcessingCore::EffectRealizer<
          ChromaKeyEffectRealizer, ChromaKeyEffectRealizerT<ChromaKeyEffectRealizer>, IChromaKeyEffectData> {
public:
    // The colour written to ColorHdr: converted between sRGB and the working space as the
    // record's colour space and the options ask, then premultiplied when translucent.
    static ::Windows::Foundation::Numerics::Vector4 KeyColor(const IChromaKeyEffectData& data,
                                                             const IReadOnlyEffectRealizerOptions& options);

    ImageProcessingCore::ICanvasImage BuildGraph(const IChromaKeyEffectData& data,
                                                 const ImageProcessingCore::Realization& r);
    std::optional<ImageProcessingCore::PriorKey> PriorKeyOf(const IChromaKeyEffectData& data,
                                                            const ImageProcessingCore::Realization& r) const;

    ImageProcessingCore::OutputSlot<ChromaKeyEffect>& Slot() noexcept { return m_key; }

private:
    ImageProcessingCore::OutputSlot<ChromaKeyEffect> m_key{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ChromaKeyEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
