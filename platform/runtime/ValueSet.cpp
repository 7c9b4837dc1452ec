/*
 * Decides which values a ValueSet may hold, returning quietly for an acceptable one and throwing
 * for the rest.
 */
#include "platform/runtime/ValueSet.h"

namespace Windows::Foundation::Collections::implementation {

void ValueSet::check_value(const rt::IInspectable& value) const {
    if (!value) return;
    if (const auto property = value.try_as<IPropertyValue>()) {
        if (property.Type() != PropertyType::InspectableArray) return;
        rt::throw_hresult(E_INVALIDARG, u"A ValueSet cannot hold an InspectableArray value.");
    }
    // Reached only by objects without IPropertyValue. A nested set is accepted as it is, without
    // walking its entries here.
    if (rt::try_get_self<ValueSet>(value)) return;
    rt::throw_hresult(E_INVALIDARG, u"A ValueSet holds only property values, ValueSets and null.");
}

}  // namespace Windows::Foundation::Collections::implementation
