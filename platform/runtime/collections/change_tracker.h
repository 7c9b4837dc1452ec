#pragma once
// The lock and version of a collection: every change moves the version on under the lock, and
// iterators made at an older version fail with E_CHANGED_STATE.
#include <cstdint>
#include <mutex>

#include "platform/runtime/error.h"

namespace rt::collections {

inline void check_version(std::uint32_t expected, std::uint32_t actual) {
    if (expected != actual) throw_hresult(E_CHANGED_STATE);
}

class change_tracker {
public:
    std::uint32_t version() const {
        std::lock_guard guard(m_lock);
        return m_version;
    }

    template <typename Cursor>
    void advance(std::uint32_t version, Cursor& at) const {
        std::lock_guard guard(m_lock);
        check_version(version, m_version);
        ++at;
    }

protected:
    mutable std::mutex m_lock;
    std::uint32_t m_version = 0;
};

}  // namespace rt::collections
