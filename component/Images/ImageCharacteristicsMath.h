#pragma once
// The arithmetic of the maximum-luminance estimate: luminance is encoded as
// e = (L / 100000)^(1 / 7.13) in nits before a 256-bin histogram is taken, and scRGB 1.0 is 80 nits.
#include <cstdint>
#include <span>

namespace OrvinellComponent::Images::implementation {

inline constexpr float kLuminanceEncodingExponent = 0.14025246f;  // 1 / 7.13
inline constexpr std::int32_t kHistogramBins = 256;
inline constexpr double kMaxSampledPixels = 262144.0;  // 512 x 512
inline constexpr double kMinSampleScale = 0.0625;

// The down-scale that brings an image of that many pixels to the sampled count, at most 16 times.
double HistogramSampleScale(double area) noexcept;

// The level below which 99.99 % of the pixels lie, in nits; -1 for an empty histogram or black.
float MaxLuminanceFromHistogram(std::span<const float> bins) noexcept;

}  // namespace OrvinellComponent::Images::implementation
