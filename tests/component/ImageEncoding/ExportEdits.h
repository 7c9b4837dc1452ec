#pragma once
// Edits for the export's tests, made from the component's own records.
#include "component/Effects/GroupedEffectData.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "platform/runtime/collections/vector.h"

namespace export_edits {

// A root holding one (empty) group: the edit has effects, yet draws the frame unchanged.
inline OrvinellComponent::ImageEncoding::CustomExportEffectChainData EditWithAnEffect() {
    namespace effects = OrvinellComponent::Effects::implementation;
    using OrvinellComponent::Effects::IEffectData;
    OrvinellComponent::ImageEncoding::CustomExportEffectChainData edit =
        rt::make<OrvinellComponent::ImageEncoding::implementation::CustomExportEffectChainData>();
    const OrvinellComponent::Effects::GroupedEffectData root = rt::make<effects::GroupedEffectData>();
    root.SetEffectList(
        rt::single_threaded_vector<IEffectData>({rt::make<effects::GroupedEffectData>().as<IEffectData>()}));
    edit.RootGroupedEffect(root);
    return edit;
}

}  // namespace export_edits
