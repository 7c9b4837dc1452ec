#pragma once
// Creates the realizer that matches an effect-data record, by the record's type id in the
// process-wide realizer table. It holds nothing: every call makes a new realizer.
#include "component/Effects/Combined/DefaultEffectRealizerManager.g.h"

namespace OrvinellComponent::Effects::Combined::implementation {

class DefaultEffectRealizerManager : public DefaultEffectRealizerManagerT<DefaultEffectRealizerManager> {
public:
    // Null for a null record or a type id the table does not hold.
    static IEffectRealizer CreateEffectRealizer(const IEffectData& effectData);
};

}  // namespace OrvinellComponent::Effects::Combined::implementation
