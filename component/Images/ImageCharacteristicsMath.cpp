/*
 * Turns an image area into a sampling scale, and a luminance histogram into a peak in nits.
 */
#include "component/Images/ImageCharacteristicsMath.h"

#include <algorithm>
#include <cmath>

namespace OrvinellComponent::Images::implementation {

double HistogramSampleScale(double area) noexcept {
    return std::max(std::sqrt(kMaxSampledPixels / std::max(area, kMaxSampledPixels)), kMinSampleScale);
}

float MaxLuminanceFromHistogram(std::span<const float> bins) noexcept {
    constexpr float kReferenceNits = 80.0f;
    const auto n = static_cast<std::int64_t>(bins.size());
    if (n == 0) return -1.0f;
    constexpr float kTail = 1.0f - 0.9999f;  // 0.000100016594
    std::int64_t i = n - 1;
    // Walks down from the brightest bin until 0.01 % of the pixels are passed, so a few stray
    // highlights do not set the result.
    for (float sum = 0.0f; i >= 0; --i) {
        sum += bins[static_cast<std::size_t>(i)];
        if (sum >= kTail) break;
    }
    if (i < 0) i = 0;
    float nits = std::pow(static_cast<float>(i) / static_cast<float>(n), 7.13f) * 100000.0f;
    // For 256 bins this is bin 94, whose lower edge would give about 79 nits; it is snapped to 80.
    const auto reference = static_cast<std::int64_t>(std::lround(static_cast<double>(n) * std::pow(0.0008, 1.0 / 7.13)));
    if (i == reference) nits = kReferenceNits;
    else if (i < reference) nits = std::min(nits, kReferenceNits);
    return nits == 0.0f ? -1.0f : nits;
}

}  // namespace OrvinellComponent::Images::implementation
