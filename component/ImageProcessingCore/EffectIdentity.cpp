/*
 * Draws ids from two separate counters, so a record and a list may carry the same number.
 */
#include "component/ImageProcessingCore/EffectIdentity.h"

namespace OrvinellComponent::ImageProcessingCore {
namespace {

std::atomic<std::uint64_t> g_instanceIds{1};
std::atomic<std::uint64_t> g_listIds{1};

}  // namespace

std::uint64_t DrawEffectId(std::atomic<std::uint64_t>& counter) noexcept {
    const std::uint64_t id = counter.fetch_add(1, std::memory_order_relaxed);
    // After 2^64-1 the counter wraps: the next draw meets 0, draws again and returns 1.
    return id != 0 ? id : counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t NextEffectInstanceId() noexcept { return DrawEffectId(g_instanceIds); }
std::uint64_t NextEffectListInstanceId() noexcept { return DrawEffectId(g_listIds); }

}  // namespace OrvinellComponent::ImageProcessingCore
