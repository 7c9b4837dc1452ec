/*
 * Each changing method passes a lambda to modify in vector_base, which runs it under the lock,
 * moves the version on and then releases whatever the lambda put in released. A lambda that throws
 * leaves the version alone, so a failed bounds check does not invalidate iterators. Reading and
 * iteration come from vector_base.
 */
#pragma once
// A changeable vector: IVector, and IVectorView for its view, which is the same object and so
// always shows the current elements. Safe to use from several threads; every change invalidates
// the iterators made before it.
#include "platform/runtime/collections/vector_base.h"

namespace rt::collections {

template <typename T>
class vector : public implements<vector<T>, Windows::Foundation::Collections::IVector<T>,
                                       Windows::Foundation::Collections::IVectorView<T>, Windows::Foundation::Collections::IIterable<T>>,
                     public vector_base<vector<T>, T> {
    using base = vector_base<vector<T>, T>;
    using list = std::vector<T>;

public:
    explicit vector(list values) : base(std::move(values)) {}

    Windows::Foundation::Collections::IVectorView<T> GetView() const {
        return as_projected<Windows::Foundation::Collections::IVectorView<T>>(const_cast<vector*>(this));
    }

    void SetAt(std::uint32_t index, const T& value) {
        this->modify([&](list& values, list& released) {
            if (index >= values.size()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "SetAt"});
            // The old element moves to released, because dropping its last reference under the
            // lock could run code that calls back into this vector and deadlocks.
            released.push_back(std::exchange(values[index], value));
        });
    }
    void InsertAt(std::uint32_t index, const T& value) {
        this->modify([&](list& values, list&) {
            // An index equal to the size is allowed and appends: with three elements, 3 is
            // accepted and 4 fails with E_BOUNDS.
            if (index > values.size()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "InsertAt"});
            values.insert(values.begin() + index, value);
        });
    }
    void RemoveAt(std::uint32_t index) {
        this->modify([&](list& values, list& released) {
            if (index >= values.size()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "RemoveAt"});
            released.push_back(std::move(values[index]));
            values.erase(values.begin() + index);
        });
    }
    void Append(const T& value) {
        this->modify([&](list& values, list&) { values.push_back(value); });
    }
    void RemoveAtEnd() {
        this->modify([&](list& values, list& released) {
            if (values.empty()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "RemoveAtEnd"});
            released.push_back(std::move(values.back()));
            values.pop_back();
        });
    }
    void Clear() {
        // Clearing an empty vector still moves the version on and so invalidates iterators.
        this->modify([&](list& values, list& released) { released.swap(values); });
    }
    void ReplaceAll(array_view<T> items) {
        // Copying before the lock keeps element copies out of it, and a copy that throws leaves
        // the vector unchanged.
        list replacement(items.begin(), items.end());
        this->modify([&](list& values, list& released) {
            released.swap(values);
            // The first swap left values empty, so replacement ends up empty and the old elements
            // wait in released.
            values.swap(replacement);
        });
    }
};

}  // namespace rt::collections

namespace rt {

template <typename T>
Windows::Foundation::Collections::IVector<T> single_threaded_vector(std::vector<T> values = {}) {
    return make<collections::vector<T>>(std::move(values));
}

}  // namespace rt
