#pragma once
// Storage and operations shared by the vector and the vector view: a std::vector under a lock,
// with a version that every change moves on, so that iterators notice changes.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/runtime/collections/iterator.h"

namespace rt::collections {

template <typename D, typename T>
class vector_base : public change_tracker {
public:
    T GetAt(std::uint32_t index) const {
        std::lock_guard guard(m_lock);
        if (index >= m_values.size()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "GetAt"});
        return m_values[index];
    }

    std::uint32_t Size() const {
        std::lock_guard guard(m_lock);
        return static_cast<std::uint32_t>(m_values.size());
    }

    // Equality is the element type's: identity for objects, value for strings and values.
    bool IndexOf(const T& value, std::uint32_t& index) const {
        std::lock_guard guard(m_lock);
        const auto found = std::find(m_values.begin(), m_values.end(), value);
        index = static_cast<std::uint32_t>(found - m_values.begin());
        return found != m_values.end();
    }

    std::uint32_t GetMany(std::uint32_t start, std::span<T> items) const {
        std::lock_guard guard(m_lock);
        return copy_elements(m_values, start, items);
    }

    Windows::Foundation::Collections::IIterator<T> First() const {
        return make<iterator<T, D>>(com_ptr<D>(const_cast<D*>(static_cast<const D*>(this))));
    }

    // What the iterator reads through.
    using cursor = std::uint32_t;
    cursor first() const noexcept { return 0; }
    bool read(std::uint32_t version, cursor at, T& out) const {
        std::lock_guard guard(m_lock);
        check_version(version, m_version);
        if (at >= m_values.size()) return false;
        out = m_values[at];
        return true;
    }

protected:
    explicit vector_base(std::vector<T> values) : m_values(std::move(values)) {}

    // Runs change on the elements under the lock and moves the version on. Elements that the
    // change takes out are released after the lock, as their release may run other code.
    template <typename F>
    void modify(F&& change) {
        std::vector<T> released;
        std::lock_guard guard(m_lock);
        change(m_values, released);
        ++m_version;
    }

private:
    std::vector<T> m_values;
};

}  // namespace rt::collections
