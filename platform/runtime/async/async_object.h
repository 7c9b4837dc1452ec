/*
 * Joins the caller's side of an operation (status, delegates, results) to the producer's side
 * through state guarded by one mutex. The producer records an outcome with set_result or
 * set_failure and then calls finish, which derives the final status from what was recorded, so
 * that order matters. Delegates are called with the mutex released, because a handler normally
 * calls back into GetResults or Status. Once closed, the object refuses the caller's calls other
 * than Id and a repeated Close.
 */
#pragma once
// The object behind an asynchronous action or operation: its status, its outcome and its
// delegates, with the rules callers rely on. A Completed handler runs once, when the work has
// ended; one assigned after that runs at once, inside the setter.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

#include "platform/runtime/async/async_traits.h"

namespace rt::impl {

RT_API std::uint32_t next_async_id() noexcept;

template <typename Async>
class async_object : public implements<async_object<Async>, Async, Windows::Foundation::IAsyncInfo> {
    using traits = async_traits<Async>;
    using completed_handler = typename traits::completed_handler;
    using progress_handler = typename traits::progress_handler;
    using result_type = async_result_t<Async>;
    using Status_t = Windows::Foundation::AsyncStatus;

public:
    // IAsyncInfo
    std::uint32_t Id() const noexcept { return m_id; }

    Status_t Status() const {
        std::lock_guard lock(m_lock);
        check_open();
        return m_status;
    }

    std::int32_t ErrorCode() const {
        std::lock_guard lock(m_lock);
        check_open();
        if (m_status == Status_t::Canceled) return HRESULT_ERROR_CANCELLED;
        return m_status == Status_t::Error ? m_error_code : S_OK;
    }

    // Only marks the status: the work goes on until the producer notices through
    // cancellation_requested and calls finish, and the Completed handler waits for that. After the
    // operation has completed or failed, this changes nothing.
    void Cancel() {
        std::lock_guard lock(m_lock);
        check_open();
        if (m_status == Status_t::Started) m_status = Status_t::Canceled;
    }

    void Close() {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        // Tests m_finished and not the status, since a canceled operation may still have work
        // running.
        if (!m_finished) throw_hresult(E_ILLEGAL_STATE_CHANGE, {}, error_origin::here());
        m_closed = true;
    }

    // Completed
    completed_handler Completed() const {
        std::lock_guard lock(m_lock);
        check_open();
        return m_completed;
    }

    void Completed(const completed_handler& handler) {
        Status_t status;
        {
            std::lock_guard lock(m_lock);
            check_open();
            if (m_completed_assigned) throw_hresult(E_ILLEGAL_DELEGATE_ASSIGNMENT, {}, error_origin::here());
            // Set even for a null handler, so assigning null uses up the single permitted
            // assignment.
            m_completed_assigned = true;
            if (!m_finished) {
                m_completed = handler;
                return;
            }
            status = m_status;
        }
        // Runs outside the lock: m_lock is not recursive, and a handler that called GetResults
        // under it would deadlock.
        if (handler) handler(as_projected<Async>(this), status);
    }

    // Progress, for the interfaces that report it.
    auto Progress() const requires(!std::is_void_v<progress_handler>) {
        std::lock_guard lock(m_lock);
        check_open();
        return m_progress;
    }

    // A template so that the setter drops out for interfaces without progress, where
    // progress_handler is void and a plain const progress_handler& parameter would not compile.
    template <typename H>
    requires std::is_same_v<H, progress_handler>
    void Progress(const H& handler) {
        std::lock_guard lock(m_lock);
        check_open();
        m_progress = handler;
    }

    result_storage_t<result_type> GetResults() const {
        std::lock_guard lock(m_lock);
        check_open();
        switch (m_status) {
            // Returns a copy, so results can be fetched repeatedly. finish sets Completed only
            // when m_result is filled, which makes the dereference valid.
            case Status_t::Completed: return *m_result;
            case Status_t::Canceled: throw_hresult(HRESULT_ERROR_CANCELLED, {}, error_origin::here());
            case Status_t::Error: std::rethrow_exception(m_error);
            default: throw_hresult(E_ILLEGAL_METHOD_CALL, {}, error_origin::here());
        }
    }

    // ---- the producing side -------------------------------------------------------------

    bool cancellation_requested() const {
        std::lock_guard lock(m_lock);
        return m_status == Status_t::Canceled;
    }

    // Stores the value without touching the status: callers still see Started until finish runs. A
    // second call before then replaces the first value.
    template <typename... V>
    void set_result(V&&... value) {
        std::lock_guard lock(m_lock);
        check_unfinished();
        m_result.emplace(std::forward<V>(value)...);
    }

    // Records the failure as an exception to rethrow from GetResults, and its HRESULT.
    void set_failure(std::exception_ptr failure) noexcept {
        // Worked out before locking, which keeps the rethrow inside code_of out of the locked
        // section.
        const HRESULT code = code_of(failure);
        std::lock_guard lock(m_lock);
        // A late failure is dropped rather than reported as in set_result, because throwing from a
        // noexcept function would terminate the process.
        if (m_finished) return;
        m_error = std::move(failure);
        m_error_code = code;
    }

    template <typename P = async_progress_t<Async>>
    requires(!std::is_void_v<P>) void report_progress(const P& value) {
        progress_handler handler;
        {
            std::lock_guard lock(m_lock);
            if (m_finished) return;
            // Copied under the lock so that a concurrent Progress assignment cannot change the
            // delegate while it is being called.
            handler = m_progress;
        }
        if (handler) handler(as_projected<Async>(this), value);
    }

    // Ends the work: fixes the final status and runs the Completed handler on this thread.
    void finish() {
        completed_handler handler;
        Status_t status;
        {
            std::lock_guard lock(m_lock);
            check_unfinished();
            // Canceled stays as it is, even if a result was recorded meanwhile. From Started, a
            // recorded failure outweighs a result: with both present the status becomes Error.
            if (m_status == Status_t::Started) m_status = m_error || !m_result ? Status_t::Error : Status_t::Completed;
            if (!m_error && !m_result) m_error = std::make_exception_ptr(hresult_error(E_UNEXPECTED));
            m_finished = true;
            status = m_status;
            // Taken in the same locked section that sets m_finished, so the handler runs once:
            // either it was assigned earlier and is found here, or the setter sees m_finished and
            // calls it itself. Emptying the member also breaks the reference cycle of a handler
            // that holds its own operation.
            handler = std::move(m_completed);
            m_completed = nullptr;
        }
        if (!handler) return;
        try {
            handler(as_projected<Async>(this), status);
        } catch (...) {
            // The handler's failure is its own: the operation has ended either way.
        }
    }

private:
    // Expects m_lock to be held by the caller, as does check_unfinished; neither locks for itself.
    void check_open() const {
        if (m_closed) throw_hresult(E_ILLEGAL_METHOD_CALL, {}, error_origin::here());
    }
    void check_unfinished() const {
        if (m_finished) throw_hresult(E_ILLEGAL_STATE_CHANGE, {}, error_origin::here());
    }

    // Rethrows because to_hresult works on the exception being handled, so it has to be called
    // inside a catch block.
    [[nodiscard]] static HRESULT code_of(const std::exception_ptr& failure) noexcept {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            const HRESULT code = to_hresult();
            SetErrorInfo(0, nullptr);  // the error information travels with the exception
            return code;
        }
    }

    // Stands in for the delegate where progress_handler is void, since a member cannot have type
    // void.
    struct no_progress {};
    using progress_slot = std::conditional_t<std::is_void_v<progress_handler>, no_progress, progress_handler>;

    const std::uint32_t m_id = next_async_id();
    // Mutable because const getters lock it too.
    mutable std::mutex m_lock;
    Status_t m_status = Status_t::Started;
    // Separate from m_status, which can already read Canceled while the work is still running.
    bool m_finished = false;
    bool m_closed = false;
    bool m_completed_assigned = false;
    completed_handler m_completed;
    [[no_unique_address]] progress_slot m_progress{};
    std::optional<result_storage_t<result_type>> m_result;
    std::exception_ptr m_error;
    HRESULT m_error_code = S_OK;
};

}  // namespace rt::impl
