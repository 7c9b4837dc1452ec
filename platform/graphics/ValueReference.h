#pragma once
// Nullable values as the Windows Runtime passes them: a reference object holding one value.
#include <optional>

#include "platform/runtime/Windows.Foundation.Values.g.h"
#include "platform/runtime/implements.h"

namespace graphics {

template <typename T>
class ValueReference : public rt::implements<ValueReference<T>, ::Windows::Foundation::IReference<T>> {
public:
    explicit ValueReference(T value) : m_value(value) {}
    T Value() const { return m_value; }

private:
    const T m_value;
};

template <typename T>
::Windows::Foundation::IReference<T> ToReference(const std::optional<T>& value) {
    if (!value) return nullptr;
    return rt::make<ValueReference<T>>(*value);
}

template <typename T>
std::optional<T> FromReference(const ::Windows::Foundation::IReference<T>& reference) {
    if (!reference) return std::nullopt;
    return reference.Value();
}

}  // namespace graphics
