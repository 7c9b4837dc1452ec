#pragma once
// The encoder options of one frame: a fixed set of named, typed values that the caller fills
// between CreateNewFrame and the frame's Initialize.
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging/wicapi/IPropertyBag2.h"
#include "platform/runtime/implements.h"

namespace imaging::encoders {

struct OptionSpec {
    std::u16string_view name;
    VARTYPE type;  // VT_R4, VT_BOOL or VT_UI1
    double minimum;
    double maximum;
    double defaultValue;
    std::uint32_t allowedBits = 0;  // when not 0, a VT_UI1 value is a set of these bits
};

// Values of a codec's options, in the order of its specs.
class OptionValues {
public:
    explicit OptionValues(std::span<const OptionSpec> specs);

    std::span<const OptionSpec> specs() const noexcept { return m_specs; }
    // The value of a named option, or 0 for a name the codec does not have.
    double get(std::u16string_view name) const noexcept;
    bool flag(std::u16string_view name) const noexcept { return get(name) != 0.0; }
    double at(std::size_t index) const noexcept { return m_values[index]; }
    void set(std::size_t index, double value) noexcept { m_values[index] = value; }
    // Index of a name, or specs().size().
    std::size_t find(std::u16string_view name) const noexcept;

private:
    std::span<const OptionSpec> m_specs;
    std::vector<double> m_values;
};

// The value a variant gives an option: WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE for a non-numeric
// variant, WINCODEC_ERR_VALUEOUTOFRANGE outside the option's range.
[[nodiscard]] HRESULT CoerceOption(const OptionSpec& option, const VARIANT& value, double& out) noexcept;
void OptionToVariant(const OptionSpec& option, double value, VARIANT& out) noexcept;

class PropertyBag : public rt::implements<PropertyBag, IPropertyBag2> {
public:
    explicit PropertyBag(std::span<const OptionSpec> specs) : m_values(specs) {}

    // A name in the bag gets its value or WINCODEC_ERR_PROPERTYNOTFOUND in errors.
    HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values,
                 HRESULT* errors) noexcept override;
    // Names the codec does not have are ignored; a bad value fails the call and changes nothing.
    HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) noexcept override;
    HRESULT CountProperties(ULONG* count) noexcept override;
    HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) noexcept override;
    HRESULT LoadObject(LPCOLESTR name, DWORD hint, rt::abi::IUnknown* object, IErrorLog* errorLog) noexcept override;

private:
    std::mutex m_lock;
    OptionValues m_values;
};

// Reads every option of specs from any property bag; a missing option keeps its default.
[[nodiscard]] HRESULT ReadOptions(IPropertyBag2* bag, OptionValues& values) noexcept;

}  // namespace imaging::encoders
