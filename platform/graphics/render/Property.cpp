/*
 * Checks, compares and stores the property values of one effect against its table. A PropertySet
 * starts from the table's defaults; a write first passes fits, then sameValue decides whether it
 * counts as a change, and only then is the value replaced. Values are kept by position in the
 * table, and the set refers to the table's rows without copying them, so the rows must outlive it.
 */
#include "platform/graphics/render/Property.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {
namespace {

// Comparing bytes makes a NaN equal to the same NaN, but 0.0 and -0.0 count as different.
bool floatsSame(const float* a, const float* b, std::size_t n) noexcept {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Refused only below min or above max: NaN fails both comparisons and passes, as the platform's
// checks let it.
bool inRange(double v, const PropertyDesc& d) noexcept { return !(v < d.min || v > d.max); }

}  // namespace

// This is ordinary float equality, unlike sameValue: a NaN element makes a matrix unequal even to
// itself, and 0.0 equals -0.0.
bool Matrix5x4::operator==(const Matrix5x4& o) const noexcept {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != o.m[i][j]) return false;
    return true;
}

bool fits(const PropertyDesc& d, const PropertyValue& v) noexcept {
    switch (d.type) {
        case PropertyType::Bool: return std::holds_alternative<bool>(v);
        case PropertyType::UInt32:
        case PropertyType::Enum:
            // Every 32-bit integer is exact as a double, so the range test loses nothing. The type
            // test comes first because std::get would throw inside a noexcept function.
            return std::holds_alternative<std::uint32_t>(v) && inRange(double(std::get<std::uint32_t>(v)), d);
        case PropertyType::Float: return std::holds_alternative<float>(v) && inRange(std::get<float>(v), d);
        case PropertyType::Vector2: {
            // A value of another type gives a null pointer here, which the return below turns into
            // a refusal.
            auto* p = std::get_if<Vector2>(&v);
            return p && inRange(p->x, d) && inRange(p->y, d);
        }
        case PropertyType::Vector3: {
            auto* p = std::get_if<Vector3>(&v);
            return p && inRange(p->x, d) && inRange(p->y, d) && inRange(p->z, d);
        }
        case PropertyType::Vector4: {
            auto* p = std::get_if<Vector4>(&v);
            return p && inRange(p->x, d) && inRange(p->y, d) && inRange(p->z, d) && inRange(p->w, d);
        }
        case PropertyType::Matrix3x2: return std::holds_alternative<Matrix3x2>(v);
        case PropertyType::Matrix5x4: return std::holds_alternative<Matrix5x4>(v);
        case PropertyType::Profile: return std::holds_alternative<ProfilePtr>(v);
        case PropertyType::FloatArray: {
            auto* p = std::get_if<std::vector<float>>(&v);
            return p && !p->empty() && std::all_of(p->begin(), p->end(), [&](float x) { return inRange(x, d); });
        }
    }
    return false;
}

bool sameValue(const PropertyValue& a, const PropertyValue& b) noexcept {
    // Once both hold the same alternative, the std::get on b below cannot throw.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t> ||
                          std::is_same_v<T, ProfilePtr>) {
                return x == y;
            } else if constexpr (std::is_same_v<T, Matrix5x4>) {
                return floatsSame(&x.m[0][0], &y.m[0][0], 20);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                // The sizes must match before the bytes are compared, or the comparison would read
                // past the shorter list.
                return x.size() == y.size() && floatsSame(x.data(), y.data(), x.size());
            } else {
                static_assert(sizeof(T) % sizeof(float) == 0);
                // The remaining alternatives, the vectors and Matrix3x2, are compared as plain
                // runs of floats; a new alternative with padding or non-float members needs its
                // own branch.
                return floatsSame(reinterpret_cast<const float*>(&x), reinterpret_cast<const float*>(&y),
                                  sizeof(T) / sizeof(float));
            }
        },
        a);
}

PropertySet::PropertySet(PropertyTable table) : m_table(table) {
    // Value i belongs to table row i. The index field of a row is not consulted, so rows must
    // stand in index order.
    m_values.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) m_values.push_back(table[i].defaultValue);
}

const PropertyValue& PropertySet::get(std::uint32_t index) const {
    if (index >= m_values.size()) rt::throw_hresult(E_INVALIDARG);
    return m_values[index];
}

bool PropertySet::set(std::uint32_t index, const PropertyValue& value) {
    // The bound is tested first, so the table is never read past its end. A refused value leaves
    // the stored one untouched.
    if (index >= m_values.size() || !fits(m_table[index], value)) rt::throw_hresult(E_INVALIDARG);
    if (sameValue(m_values[index], value)) return false;
    m_values[index] = value;
    return true;
}

// The result is the row's position, which is what get and set take.
int PropertySet::find(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].name == name) return int(i);
    return -1;
}

}  // namespace gfx::render
