/*
 * Looks up a record's type id in EffectRealizerTable and calls the create function found there, so
 * before Build and after Destroy the result is null.
 */
#include "component/Effects/Combined/DefaultEffectRealizerManager.h"

#include "component/Effects/Combined/EffectRealizerTable.h"

namespace OrvinellComponent::Effects::Combined::implementation {

IEffectRealizer DefaultEffectRealizerManager::CreateEffectRealizer(const IEffectData& effectData) {
    if (!effectData) return nullptr;
    const CreateRealizer create = EffectRealizerTable::Find(effectData.EffectTypeId());
    return create ? create() : nullptr;
}

}  // namespace OrvinellComponent::Effects::Combined::implementation
