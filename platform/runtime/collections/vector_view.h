#pragma once
// A read-only vector that owns its elements: IVectorView and IIterable over a std::vector.
#include "platform/runtime/collections/vector_base.h"

namespace rt::collections {

template <typename T>
class vector_view
    : public implements<vector_view<T>, Windows::Foundation::Collections::IVectorView<T>, Windows::Foundation::Collections::IIterable<T>>,
      public vector_base<vector_view<T>, T> {
public:
    explicit vector_view(std::vector<T> values) : vector_base<vector_view<T>, T>(std::move(values)) {}
};

}  // namespace rt::collections

namespace rt {

template <typename T>
Windows::Foundation::Collections::IVectorView<T> make_vector_view(std::vector<T> values = {}) {
    return make<collections::vector_view<T>>(std::move(values));
}

}  // namespace rt
