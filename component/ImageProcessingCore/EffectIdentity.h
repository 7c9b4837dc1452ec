#pragma once
// The two process-wide identity counters of the effect pipeline: one for effect-data records,
// one for the effect lists of groups. Both start at 1 and never hand out 0, which means "none"
// wherever an id is stored.
#include <atomic>
#include <cstdint>

namespace OrvinellComponent::ImageProcessingCore {

// One draw: the counter's value, advanced by 1; a draw that meets 0 (the counter wrapped) draws
// once more.
std::uint64_t DrawEffectId(std::atomic<std::uint64_t>& counter) noexcept;

std::uint64_t NextEffectInstanceId() noexcept;
std::uint64_t NextEffectListInstanceId() noexcept;

}  // namespace OrvinellComponent::ImageProcessingCore
