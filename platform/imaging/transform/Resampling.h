#pragma once
// Weights of the scaler's filters along one axis: for each output position, the run of source
// positions that contribute and their weights, which sum to one.
#include <cstdint>
#include <vector>

#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

struct AxisWeights {
    struct Run {
        std::uint32_t first;  // source position of weights[offset]
        std::uint32_t count;
        std::uint32_t offset;
    };
    std::vector<Run> runs;  // one per output position of the requested range
    std::vector<float> weights;
};

// Output positions [begin, end) of an axis scaled from sourceSize to outputSize.
// Linear: a tent over the two nearest samples. Cubic: Catmull-Rom over the nearest four.
// HighQualityCubic: Catmull-Rom stretched by the reduction factor when shrinking. Fant: each
// output pixel averages the source area it covers. Samples past the edges repeat the edge.
RT_API AxisWeights ComputeAxisWeights(WICBitmapInterpolationMode mode, std::uint32_t sourceSize,
                                      std::uint32_t outputSize, std::uint32_t begin, std::uint32_t end);

// The source sample nearest output position i.
inline std::uint32_t NearestSource(std::uint32_t i, std::uint32_t sourceSize, std::uint32_t outputSize) noexcept {
    const std::uint64_t s = (2 * std::uint64_t{i} + 1) * sourceSize / (2 * std::uint64_t{outputSize});
    return static_cast<std::uint32_t>(s < sourceSize ? s : sourceSize - 1);
}

}  // namespace imaging::transform
