/*
 * Grows or shrinks the bright areas of an image by a rectangular window, keeping the image's size.
 * The source is measured first, then eroded or dilated, and the result is cropped to the measured
 * bounds. Erosion has an extra stage in front that continues the image past its edges. A null
 * source passes through the same stages and ends in an empty crop.
 */
#include "component/Effects/BuiltIn/MorphologyEffectRealizer.h"

#include "component/Effects/BuiltIn/MorphologyEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::MorphologyEffectMode;

// Limits first and converts second, because casting a double outside the integer's range is
// undefined. The cast drops the fraction: 3.9 gives a side of 3.
std::int32_t MorphologyEffectRealizer::Side(double value) noexcept {
    return std::int32_t(
        ImageProcessingCore::ClampParameter(value, MorphologyEffectData::kMinSize, MorphologyEffectData::kMaxSize));
}

ImageProcessingCore::ICanvasImage MorphologyEffectRealizer::BuildGraph(const IMorphologyEffectData& data,
                                                                       const ImageProcessingCore::Realization& r) {
    ::Windows::Foundation::Rect bounds{};
    if (r.source) {
        // The crop needs the source's bounds, and only the device can measure them.
        if (!r.device) rt::throw_hresult(E_INVALIDARG, u"Morphology needs a device wrapper to measure its source.");
        bounds = r.source.GetBounds(r.device.Device());
    }

    // Mode 0 erodes; every other value dilates.
    const bool erode = data.Mode() == 0;
    // A null source is realized too (an empty crop), so it is no failed conversion.
    const auto source = r.source.try_as<ImageProcessingCore::IGraphicsEffectSource>();
    ImageProcessingCore::IGraphicsEffectSource input = source;
    // Erosion takes the minimum under the window, so the transparent area around the image would
    // eat into its edges; mirrored pixels prevent that. Dilation takes the maximum, which
    // transparent pixels cannot win.
    if (erode) {
        auto border = m_border.Begin(r.options);
        if (border.Fresh()) {
            border.Target().ExtendX(CanvasEdgeBehavior::Mirror);
            border.Target().ExtendY(CanvasEdgeBehavior::Mirror);
        }
        border.Input(u"Source", source);
        input = border.Commit();
    } else {
        m_border.ClearOutput(true);
    }

    auto morphology = m_morphology.Begin(r.options);
    const MorphologyEffect& effect = morphology.Target();
    ORV_WRITE_IF_CHANGED(effect, Mode, erode ? MorphologyEffectMode::Erode : MorphologyEffectMode::Dilate);
    ORV_WRITE_IF_CHANGED(effect, Width, Side(data.Width()));
    ORV_WRITE_IF_CHANGED(effect, Height, Side(data.Height()));
    morphology.Input(u"Source", input);
    const auto morphed = morphology.Commit();

    auto crop = m_crop.Begin(r.options);
    ORV_WRITE_IF_CHANGED(crop.Target(), BorderMode, EffectBorderMode::Hard);
    // Needed in both modes: the mirrored border has no end, and dilation spreads past the source's
    // edges.
    ORV_WRITE_IF_CHANGED(crop.Target(), SourceRectangle, bounds);
    crop.Input(u"Source", morphed);
    return crop.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
