#pragma once
// The edit an export applies to every frame: the root group of an effect tree, and the two
// questions the exporter asks of it.
#include <mutex>

#include "component/Effects/GroupedEffectData.h"
#include "component/ImageEncoding/CustomExportEffectChainData.g.h"

namespace OrvinellComponent::ImageEncoding::implementation {

class CustomExportEffectChainData : public CustomExportEffectChainDataT<CustomExportEffectChainData> {
public:
    Effects::GroupedEffectData RootGroupedEffect() const;
    void RootGroupedEffect(const Effects::GroupedEffectData& value);

    // Asks the root group under this record's lock.
    bool HasEffects() const;
    // Depth first from the root, children in list order, outside this record's lock.
    bool HasEffectOfType(const rt::guid& effectTypeId, bool onlyEnabled) const;

private:
    mutable std::recursive_mutex m_lock;
    Effects::GroupedEffectData m_rootGroupedEffect{nullptr};
};

}  // namespace OrvinellComponent::ImageEncoding::implementation
