#pragma once
// Typed effect properties described by one declarative table per effect kind.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/graphics/render/Geometry.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

struct Vector2 {
    float x = 0, y = 0;
    constexpr bool operator==(const Vector2&) const noexcept = default;
};
struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr bool operator==(const Vector3&) const noexcept = default;
};
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr bool operator==(const Vector4&) const noexcept = default;
};

// Row-vector colour matrix: out = [r g b a 1] * M.
struct Matrix5x4 {
    float m[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    bool operator==(const Matrix5x4& o) const noexcept;
};

class ColorProfile;
using ProfilePtr = std::shared_ptr<const ColorProfile>;

enum class PropertyType : std::uint8_t {
    Bool,
    UInt32,
    Enum,
    Float,
    Vector2,
    Vector3,
    Vector4,
    Matrix3x2,
    Matrix5x4,
    Profile,
    FloatArray,
};

using PropertyValue = std::variant<bool, std::uint32_t, float, Vector2, Vector3, Vector4, Matrix3x2, Matrix5x4,
                                   ProfilePtr, std::vector<float>>;

// One row of an effect's property table. For Float the range is [min, max]; for UInt32 and Enum
// values must lie in [min, max] as integers. Vector types check each component, FloatArray each
// element (and holds at least one).
struct PropertyDesc {
    std::uint32_t index;
    std::string_view name;
    PropertyType type;
    PropertyValue defaultValue;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
};

using PropertyTable = std::span<const PropertyDesc>;

// Whether a value has the table's type and is not outside its range (NaN is not: it is taken, and
// what it sizes or counts is the kernels' to keep bounded).
bool fits(const PropertyDesc& desc, const PropertyValue& value) noexcept;

// Exact equality as change detection needs it: floats by bits so that NaN compares equal to
// itself and a NaN-to-NaN write is not a change; profiles by identity.
bool sameValue(const PropertyValue& a, const PropertyValue& b) noexcept;

// Values of one effect instance, initialised from the table's defaults.
class PropertySet {
public:
    explicit PropertySet(PropertyTable table);

    PropertyTable table() const noexcept { return m_table; }
    const PropertyValue& get(std::uint32_t index) const;
    template <typename T>
    const T& as(std::uint32_t index) const {
        return std::get<T>(get(index));
    }
    // Fails with E_INVALIDARG for an unknown index, a wrong type or an out-of-range value.
    // Returns whether the stored value changed.
    bool set(std::uint32_t index, const PropertyValue& value);
    // The index of a property by its table name, or -1.
    int find(std::string_view name) const noexcept;

private:
    PropertyTable m_table;
    std::vector<PropertyValue> m_values;
};

}  // namespace gfx::render

#pragma GCC visibility pop
