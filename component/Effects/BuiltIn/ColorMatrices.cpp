/*
 * Blends two colour matrices by viewing each as twenty floats through a bit cast, so one loop
 * covers them all; t is not clamped, and 0.25 gives 0.75 a + 0.25 b.
 */
#include "component/Effects/BuiltIn/ColorMatrices.h"

#include <array>
#include <bit>

namespace OrvinellComponent::Effects::BuiltIn {

Matrix5x4 LerpColorMatrix(const Matrix5x4& a, const Matrix5x4& b, float t) noexcept {
    using Elements = std::array<float, 20>;
    static_assert(sizeof(Elements) == sizeof(Matrix5x4));
    const auto x = std::bit_cast<Elements>(a), y = std::bit_cast<Elements>(b);
    Elements out{};
    const float s = 1.0f - t;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = s * x[i] + t * y[i];
    return std::bit_cast<Matrix5x4>(out);
}

}  // namespace OrvinellComponent::Effects::BuiltIn
