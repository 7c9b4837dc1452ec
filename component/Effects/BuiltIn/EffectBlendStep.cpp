/*
 * Lays one image over another with either a blend or a composite effect, chosen by a numeric blend
 * mode. The step maps the mode, fetches or replaces the kept effect of the needed kind, and
 * touches its inputs only when the cache's records say they changed. Those records must therefore
 * be erased whenever the inputs are detached. BlendThrough is the simpler route for callers that
 * already have a blend mode and a slot of their own.
 */
#include "component/Effects/BuiltIn/EffectBlendStep.h"

#include <cstdint>

#include "component/Effects/BuiltIn/EffectParameters.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// The cache's effect when it is an Effect; otherwise a new one, kept in place of (and closing)
// whatever the cache held.
template <typename Effect>
Effect Kept(ImageProcessingCore::RealizedOutputCache& cache) {
    if (const auto held = cache.CachedOutput()) {
        if (auto effect = held.try_as<Effect>()) return effect;
    }
    Effect made;
    cache.SetCachedOutput(made, true);
    return made;
}

}  // namespace

Win2DBlendMode MapBlendModeToWin2D(EffectBlendMode mode) noexcept {
    Win2DBlendMode mapped;
    // As unsigned, a negative mode becomes a huge number (-1 is 4294967295), so it fails both
    // range tests and leaves with the default Screen blend.
    const auto value = std::uint32_t(mode);
    if (value <= 25) {
        if (value != 1) mapped.BlendEffectMode = BlendEffectMode(value);
        return mapped;
    }
    constexpr CanvasComposite kComposites[] = {CanvasComposite::SourceOver, CanvasComposite::SourceIn,
                                               CanvasComposite::SourceOut, CanvasComposite::Add};
    if (value <= 29) {
        mapped.UseComposite = true;
        // The composites start at 26, so mode 28 picks index 2, SourceOut.
        mapped.CompositeMode = kComposites[value - 26];
    }
    return mapped;
}

ImageProcessingCore::ICanvasImage BlendThrough(ImageProcessingCore::OutputSlot<BlendEffect, 2>& slot,
                                               const IReadOnlyEffectRealizerOptions& options, BlendEffectMode mode,
                                               const ImageProcessingCore::ICanvasImage& background,
                                               const ImageProcessingCore::ICanvasImage& foreground) {
    auto stage = slot.Begin(options);
    ORV_WRITE_IF_CHANGED(stage.Target(), Mode, mode);
    stage.Input(u"Background", EffectSourceOf(background));
    stage.Input(u"Foreground", EffectSourceOf(foreground));
    return stage.Commit();
}

ImageProcessingCore::ICanvasImage EffectBlendStep::Run(EffectBlendMode mode, bool below,
                                                       const ImageProcessingCore::ICanvasImage& current,
                                                       const ImageProcessingCore::ICanvasImage& layer,
                                                       const IReadOnlyEffectRealizerOptions& options) {
    const Win2DBlendMode mapped = MapBlendModeToWin2D(mode);
    ImageProcessingCore::RealizedOutputCacheScope scope(m_cache);
    // Only the order depends on `below`: when it is set, the layer takes the lower place and the
    // current image the upper one.
    const ImageProcessingCore::ICanvasImage& lower = below ? layer : current;
    const ImageProcessingCore::ICanvasImage& upper = below ? current : layer;
    if (!mapped.UseComposite) {
        const auto effect = Kept<BlendEffect>(m_cache);
        ORV_WRITE_IF_CHANGED(effect, Mode, mapped.BlendEffectMode);
        if (m_cache.RecordInputIfChanged(u"Background", lower)) effect.Background(EffectSourceOf(lower));
        if (m_cache.RecordInputIfChanged(u"Foreground", upper)) effect.Foreground(EffectSourceOf(upper));
        ImageProcessingCore::WriteBufferPrecision(effect, options);
        scope.Commit();
        return effect;
    }
    const auto effect = Kept<CompositeEffect>(m_cache);
    ORV_WRITE_IF_CHANGED(effect, Mode, mapped.CompositeMode);
    ImageProcessingCore::WriteBufferPrecision(effect, options);
    // Both are recorded before the test, since || on the calls themselves would skip the second
    // record when the first had changed.
    const bool lowerChanged = m_cache.RecordInputIfChanged(u"Source0", lower);
    const bool upperChanged = m_cache.RecordInputIfChanged(u"Source1", upper);
    if (lowerChanged || upperChanged) {
        const auto sources = effect.Sources();
        // Position in the list decides what lies underneath, so a change of either image rebuilds
        // the list as a whole.
        sources.Clear();
        if (current) {
            sources.Append(lower);
            sources.Append(upper);
        }
    }
    scope.Commit();
    return effect;
}

// Detaches the images but keeps the effect and its mode for the next Run. Erasing the records
// makes that Run attach its inputs again, even when they are the same images as before.
void EffectBlendStep::ClearOutputSource() {
    const auto held = m_cache.CachedOutput();
    if (!held) return;
    if (const auto blend = held.try_as<BlendEffect>()) {
        blend.Background(nullptr);
        blend.Foreground(nullptr);
        m_cache.EraseInput(u"Background");
        m_cache.EraseInput(u"Foreground");
    } else if (const auto composite = held.try_as<CompositeEffect>()) {
        composite.Sources().Clear();
        m_cache.EraseInput(u"Source0");
        m_cache.EraseInput(u"Source1");
    }
}

// Without closeOutput the effect is dropped from the cache but left open, for an image that is
// still in use elsewhere.
void EffectBlendStep::ClearOutput(bool closeOutput) {
    if (closeOutput)
        m_cache.ClearOutput();
    else
        m_cache.SetCachedOutput(nullptr, false);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
