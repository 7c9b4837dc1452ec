#pragma once
// Conversion of boxed property values to the type a property expects, and the list helpers it
// uses. A value that has no conversion to the requested type comes back as the same object.
#include <vector>

#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {

rt::IInspectable ConvertPropertyValue(const rt::IInspectable& value, Windows::Foundation::PropertyType requested);

// Every piece between delimiters, empty ones included; an empty delimiter gives the whole text.
std::vector<rt::hstring> SplitString(const rt::hstring& delimiter, const rt::hstring& text);
rt::hstring JoinStrings(const rt::hstring& separator, const std::vector<rt::hstring>& pieces);

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
