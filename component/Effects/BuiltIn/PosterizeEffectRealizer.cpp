#include "component/Effects/BuiltIn/PosterizeEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorAdjustments.h"
#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/PosterizeEffectData.h"
#include "platform/runtime/box.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// Recorded with the stage's inputs, so a replaced effect gets every table again.
constexpr std::u16string_view kCountKeys[3] = {u"RedValueCount", u"GreenValueCount", u"BlueValueCount"};

void WriteTable(const DiscreteTransferEffect& effect, int channel, const std::vector<float>& table) {
    if (channel == 0)
        effect.RedTable(table);
    else if (channel == 1)
        effect.GreenTable(table);
    else
        effect.BlueTable(table);
}

}  // namespace

ImageProcessingCore::ICanvasImage PosterizeEffectRealizer::BuildGraph(const IPosterizeEffectData& data,
                                                                      const ImageProcessingCore::Realization& r) {
    const std::int32_t space = data.EffectColorSpace();
    const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(r.options);
    ICanvasImage image = ApplyEffectColorSpaceConversion(m_entry, space, linear, false, r.assetLoader, r.source,
                                                         r.device, r.options, r.keepCachedResources);
    const bool uniform = data.UniformRgb();
    std::int32_t counts[3] = {ClampValueCount(data.RedValueCount()), ClampValueCount(data.GreenValueCount()),
                              ClampValueCount(data.BlueValueCount())};
    if (uniform) counts[0] = counts[1] = counts[2] = UniformValueCount(counts[0], counts[1], counts[2]);
    {
        auto stage = m_transfer.Begin(r.options);
        const DiscreteTransferEffect& effect = stage.Target();
        if (stage.Fresh()) effect.AlphaDisable(true);
        auto& cache = m_transfer.Cache();
        for (int c = 0; c < 3; ++c) {
            const auto recorded = cache.LookupInput(kCountKeys[c]);
            if (recorded && rt::unbox_value<std::int32_t>(recorded) == counts[c]) continue;
            cache.StoreInput(kCountKeys[c], rt::box_value(counts[c]));
            WriteTable(effect, c, PosterizeTable(counts[c]));
        }
        stage.Input(u"Source", EffectSourceOf(image));
        image = stage.Commit();
    }
    return ApplyEffectColorSpaceConversion(m_exit, space, linear, true, r.assetLoader, image, r.device, r.options,
                                           r.keepCachedResources);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
