/*
 * Numbers asynchronous objects from 1; relaxed ordering is enough because only distinct values
 * matter.
 */
#include "platform/runtime/async/async_object.h"

namespace rt::impl {

std::uint32_t next_async_id() noexcept {
    static std::atomic<std::uint32_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace rt::impl
