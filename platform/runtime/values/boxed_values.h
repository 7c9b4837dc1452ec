/*
 * Each class here fixes its contents at construction and hands itself to property_value_reader as
 * the template argument. The reader's getters then come back to the class for type and stored(),
 * while Value() serves the typed reference interface.
 */
#pragma once
// The objects PropertyValue makes: an empty value, a boxed scalar (IPropertyValue and
// IReference<T>) and a boxed array (IPropertyValue and IReferenceArray<T>).
#include <variant>

#include "platform/runtime/values/property_value_reader.h"

namespace rt::values {

// std::monostate matches no getter's type and is not a number, so each scalar or array getter
// fails with TYPE_E_TYPEMISMATCH.
class boxed_empty : public implements<boxed_empty, Windows::Foundation::IPropertyValue>, public property_value_reader<boxed_empty> {
public:
    static constexpr PropertyType type = PropertyType::Empty;
    std::monostate stored() const noexcept { return {}; }
};

template <typename T>
class boxed_scalar : public implements<boxed_scalar<T>, Windows::Foundation::IPropertyValue, Windows::Foundation::IReference<T>>,
                           public property_value_reader<boxed_scalar<T>> {
public:
    static constexpr PropertyType type = scalar_type<T>();

    explicit boxed_scalar(T value) : m_value(std::move(value)) {}
    T Value() const { return m_value; }
    const T& stored() const noexcept { return m_value; }

private:
    const T m_value;
};

template <typename T>
class boxed_array : public implements<boxed_array<T>, Windows::Foundation::IPropertyValue, Windows::Foundation::IReferenceArray<T>>,
                          public property_value_reader<boxed_array<T>> {
public:
    static constexpr PropertyType type = array_type<T>();

    explicit boxed_array(array_view<T> values) : m_values(values.begin(), values.end()) {}
    // Returns a fresh copy, so the caller owns its array and cannot change the boxed one; stored()
    // lends a reference to avoid that copy inside the getters.
    com_array<T> Value() const { return com_array<T>(m_values.begin(), m_values.end()); }
    const com_array<T>& stored() const noexcept { return m_values; }

private:
    const com_array<T> m_values;
};

}  // namespace rt::values
