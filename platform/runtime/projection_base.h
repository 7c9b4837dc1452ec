#pragma once
// What generated projection headers build on.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/activation.h"
#include "platform/runtime/factory_cache.h"
#include "platform/runtime/implements.h"

namespace rt {

// Registration of an event handler, returned by add and handed back to remove.
struct event_token {
    std::int64_t value{};
    friend bool operator==(const event_token&, const event_token&) = default;
};

namespace impl {

// A callable served as a delegate; the generated produce of the delegate type calls it.
template <typename Delegate, typename F>
class delegate : public implements<delegate<Delegate, F>, Delegate> {
public:
    explicit delegate(F handler) : m_handler(std::move(handler)) {}

    template <typename... Args>
    decltype(auto) operator()(Args&&... args) {
        return m_handler(std::forward<Args>(args)...);
    }

private:
    F m_handler;
};

template <typename Delegate, typename F>
Delegate make_delegate(F&& handler) {
    return make<delegate<Delegate, std::decay_t<F>>>(std::forward<F>(handler));
}

}  // namespace impl
}  // namespace rt
