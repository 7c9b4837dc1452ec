#pragma once
// The snapshot a class hands out for a list: an immutable IVectorView and IIterable that owns
// its elements, taken over from the vector it is made with. The platform's vector view serves:
// bounds failures name GetAt and Current, IndexOf compares objects by identity and values
// exactly, and GetMany clears what it does not fill.
#include <vector>

#include "platform/runtime/collections/vector_view.h"

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {

template <typename T>
using CustomVectorViewImpl = rt::collections::vector_view<T>;

template <typename T>
Windows::Foundation::Collections::IVectorView<T> MakeCustomVectorView(std::vector<T> elements) {
    return rt::make<CustomVectorViewImpl<T>>(std::move(elements));
}

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
