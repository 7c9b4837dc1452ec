#pragma once
// An asynchronous operation finished by hand from whichever thread holds the source: for
// platform code that completes work from a callback, and for tests.
#include "platform/runtime/async/async_object.h"

namespace rt {

template <typename Async>
class async_completion_source {
    using object_type = impl::async_object<Async>;
    using result_type = impl::async_result_t<Async>;

public:
    async_completion_source() : m_object(make_self<object_type>()) {}

    Async operation() const { return as_projected<Async>(m_object); }

    // True once the caller has cancelled the operation.
    bool cancellation_requested() const { return m_object->cancellation_requested(); }

    template <typename... V>
    void complete(V&&... value) {
        m_object->set_result(std::forward<V>(value)...);
        m_object->finish();
    }

    void fail(HRESULT code, hstring message = {}) {
        m_object->set_failure(std::make_exception_ptr(hresult_error(code, std::move(message))));
        m_object->finish();
    }

    // Ends the operation as Canceled, as the caller's Cancel followed by the end of the work.
    void cancel() {
        m_object->Cancel();
        m_object->finish();
    }

    template <typename P = impl::async_progress_t<Async>>
        requires(!std::is_void_v<P>)
    void report_progress(const P& value) {
        m_object->report_progress(value);
    }

private:
    com_ptr<object_type> m_object;
};

}  // namespace rt
