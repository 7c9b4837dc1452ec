#pragma once
// Windows.Foundation.Collections.ValueSet: an observable map from strings to values that can
// cross a process boundary, that is property values (of any type but InspectableArray), other
// value sets, or null.
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/Windows.Foundation.Values.g.h"
#include "platform/runtime/collections/map_base.h"
#include "platform/runtime/collections/map_change_source.h"

namespace Windows::Foundation::Collections::implementation {

class ValueSet : public ValueSetT<ValueSet, IMapView<rt::hstring, rt::IInspectable>>,
                 public rt::collections::map_base<ValueSet, rt::hstring, rt::IInspectable>,
                 public rt::collections::map_change_source<ValueSet, rt::hstring, rt::IInspectable> {
public:
    ValueSet() : map_base({}) {}

    // Fails with E_INVALIDARG for a value that is neither.
    void check_value(const rt::IInspectable& value) const;
};

}  // namespace Windows::Foundation::Collections::implementation
