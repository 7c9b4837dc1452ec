#pragma once
// A nested Clamp effect that limits another effect's output to one range in every colour
// channel. Its record and realizer are made on first use and kept for the owner's whole life,
// so that the clamp is reused whenever it is asked for again; a clear reaches only the
// realizer's caches.
#include <mutex>

#include "component/Effects/BuiltIn/ClampEffectData.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

class OutputClampPart final : public ImageProcessingCore::RealizerPart {
public:
    explicit OutputClampPart(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }
    OutputClampPart(const OutputClampPart&) = delete;
    OutputClampPart& operator=(const OutputClampPart&) = delete;

    // The image with red, green and blue limited to [start, end] (given as they are to the
    // Clamp record, which settles a reversed or narrow range) and alpha to [0, 1]; realized
    // without a processing state. The image itself when the clamp gives nothing.
    ImageProcessingCore::ICanvasImage Apply(double start, double end, const ImageProcessingCore::Realization& r,
                                            const ImageProcessingCore::ICanvasImage& image);

    // The nested record and realizer, null before the first Apply.
    BuiltIn::ClampEffectData Record() const;
    IEffectRealizer Realizer() const;

    void ClearOutputSource() override;
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ImageProcessingCore::ICanvasImage& image, bool includeNested) const override;

private:
    mutable std::recursive_mutex m_lock;
    BuiltIn::ClampEffectData m_record{nullptr};  // under m_lock
    IEffectRealizer m_realizer{nullptr};         // under m_lock
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
