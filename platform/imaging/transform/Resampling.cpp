#include "platform/imaging/transform/Resampling.h"

#include <algorithm>
#include <cmath>

namespace imaging::transform {
namespace {

float tent(float x) { return std::max(0.0f, 1.0f - std::fabs(x)); }

float catmullRom(float x) {
    x = std::fabs(x);
    if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
    if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
    return 0.0f;
}

}  // namespace

AxisWeights ComputeAxisWeights(WICBitmapInterpolationMode mode, std::uint32_t sourceSize, std::uint32_t outputSize,
                               std::uint32_t begin, std::uint32_t end) {
    AxisWeights result;
    const double scale = double(sourceSize) / outputSize;  // source pixels per output pixel
    const auto last = static_cast<std::int64_t>(sourceSize) - 1;
    for (std::uint32_t i = begin; i < end; ++i) {
        std::vector<std::pair<std::int64_t, float>> taps;
        if (mode == WICBitmapInterpolationModeFant) {
            const double from = i * scale, to = (i + 1) * scale;
            for (auto s = static_cast<std::int64_t>(std::floor(from)); s < to && s <= last; ++s) {
                const double overlap = std::min<double>(to, s + 1) - std::max<double>(from, s);
                if (overlap > 0) taps.emplace_back(s, static_cast<float>(overlap));
            }
        } else {
            const bool cubic = mode != WICBitmapInterpolationModeLinear;
            const double stretch = mode == WICBitmapInterpolationModeHighQualityCubic ? std::max(1.0, scale) : 1.0;
            const double radius = (cubic ? 2.0 : 1.0) * stretch;
            const double centre = (i + 0.5) * scale - 0.5;
            for (auto s = static_cast<std::int64_t>(std::floor(centre - radius)) + 1; s <= centre + radius; ++s) {
                const auto d = static_cast<float>((s - centre) / stretch);
                const float w = cubic ? catmullRom(d) : tent(d);
                if (w != 0.0f) taps.emplace_back(std::clamp<std::int64_t>(s, 0, last), w);
            }
        }
        // Taps clamped onto one edge sample merge; the run is then contiguous.
        std::sort(taps.begin(), taps.end());
        float total = 0;
        for (const auto& t : taps) total += t.second;
        const auto first = static_cast<std::uint32_t>(taps.empty() ? 0 : taps.front().first);
        const auto count = static_cast<std::uint32_t>(taps.empty() ? 0 : taps.back().first - taps.front().first + 1);
        AxisWeights::Run run{first, count, static_cast<std::uint32_t>(result.weights.size())};
        result.weights.resize(result.weights.size() + count, 0.0f);
        for (const auto& t : taps) result.weights[run.offset + (t.first - first)] += total != 0 ? t.second / total : 0;
        result.runs.push_back(run);
    }
    return result;
}

}  // namespace imaging::transform
