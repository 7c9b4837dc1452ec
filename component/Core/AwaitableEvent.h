#pragma once
// A one-shot event that coroutines await: waiters resume in the order they started waiting, on
// the thread that sets the event; once set, every await continues at once. There is no reset.
#include <coroutine>
#include <memory>
#include <mutex>
#include <utility>

namespace OrvinellComponent::Core::implementation {

class awaitable_event {
    struct waiter;

    struct state {
        std::mutex lock;
        waiter* head = nullptr;
        waiter** tail = &head;  // null once the event is set
    };

    // Lives in the awaiting coroutine's frame.
    struct waiter {
        std::shared_ptr<state> event;
        waiter* next = nullptr;
        std::coroutine_handle<> handle;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> awaiting) {
            handle = awaiting;
            std::lock_guard guard(event->lock);
            if (!event->tail) return false;
            *event->tail = this;
            event->tail = &next;
            return true;
        }
        void await_resume() const noexcept {}
    };

public:
    awaitable_event() : m_state(std::make_shared<state>()) {}

    waiter operator co_await() const noexcept { return waiter{m_state, nullptr, {}}; }

    void set() const {
        waiter* first;
        {
            std::lock_guard guard(m_state->lock);
            if (!m_state->tail) return;
            m_state->tail = nullptr;
            first = std::exchange(m_state->head, nullptr);
        }
        // A resumed coroutine may free its waiter: read the link first.
        while (first) {
            waiter* next = first->next;
            first->handle.resume();
            first = next;
        }
    }

private:
    std::shared_ptr<state> m_state;
};

}  // namespace OrvinellComponent::Core::implementation
