#pragma once
// The source side of an event: a list of delegates, added and removed by token, and raised to a
// snapshot of that list so that handlers may add or remove handlers while they run.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/runtime/projection_base.h"

namespace rt {

// A handler failing with one of these says its recipient is gone for good; the event drops it.
constexpr bool is_disconnected_failure(HRESULT code) noexcept {
    return code == RPC_E_DISCONNECTED || code == HRESULT_RPC_S_SERVER_UNAVAILABLE || code == JSCRIPT_E_CANTEXECUTE;
}

template <typename Delegate>
class event {
public:
    using delegate_type = Delegate;

    event() = default;
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    event_token add(const Delegate& handler) {
        if (!handler) throw_hresult(E_INVALIDARG);
        std::lock_guard guard(m_change);
        const event_token token{++m_last_token};
        auto next = std::make_shared<list>(m_handlers ? *m_handlers : list{});
        next->push_back({token, handler});
        m_handlers = std::move(next);
        return token;
    }

    // Unknown tokens are ignored, as removing twice is a normal race with a disconnect drop.
    void remove(event_token token) noexcept { drop(token); }

    // Calls every handler registered when the call starts, in the order they were added. A failing
    // handler does not stop the others: its failure is recorded as the thread's error information,
    // and a handler whose recipient is disconnected is removed.
    template <typename... Args>
    void operator()(const Args&... args) const {
        const auto snapshot = handlers();
        if (!snapshot) return;
        for (const auto& entry : *snapshot) {
            HRESULT code = S_OK;
            try {
                entry.handler(args...);
            } catch (...) {
                code = to_hresult();
            }
            if (is_disconnected_failure(code)) drop(entry.token);
        }
    }

    bool empty() const {
        const auto snapshot = handlers();
        return !snapshot || snapshot->empty();
    }
    std::size_t size() const {
        const auto snapshot = handlers();
        return snapshot ? snapshot->size() : 0;
    }
    explicit operator bool() const { return !empty(); }

    void clear() noexcept {
        std::shared_ptr<const list> previous;
        std::lock_guard guard(m_change);
        previous = std::exchange(m_handlers, nullptr);
    }

private:
    struct entry {
        event_token token;
        Delegate handler;
    };
    using list = std::vector<entry>;

    // Raising is const, and dropping a disconnected handler is part of raising.
    void drop(event_token token) const noexcept {
        std::shared_ptr<const list> previous;  // released outside the lock: a handler's last release may run code
        std::lock_guard guard(m_change);
        if (!m_handlers) return;
        auto found = find(*m_handlers, token);
        if (found == m_handlers->end()) return;
        try {
            auto next = std::make_shared<list>();
            next->reserve(m_handlers->size() - 1);
            for (auto it = m_handlers->begin(); it != m_handlers->end(); ++it)
                if (it != found) next->push_back(*it);
            previous = std::exchange(m_handlers, next->empty() ? nullptr : std::move(next));
        } catch (...) {
            // Out of memory while copying: leave the handler registered rather than fail a noexcept path.
        }
    }

    static typename list::const_iterator find(const list& handlers, event_token token) noexcept {
        for (auto it = handlers.begin(); it != handlers.end(); ++it)
            if (it->token == token) return it;
        return handlers.end();
    }

    std::shared_ptr<const list> handlers() const {
        std::lock_guard guard(m_change);
        return m_handlers;
    }

    mutable std::mutex m_change;
    mutable std::shared_ptr<const list> m_handlers;
    std::int64_t m_last_token = 0;
};

}  // namespace rt
