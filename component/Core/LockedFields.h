#pragma once
// Plain-data records whose fields are each read and written under the record's one lock.
#include <mutex>

namespace OrvinellComponent::Core {

class LockedFields {
protected:
    template <typename T>
    T Get(const T& field) const {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <typename T>
    void Set(T& field, T value) {
        std::lock_guard lock(m_lock);
        field = value;
    }

private:
    mutable std::recursive_mutex m_lock;
};

}  // namespace OrvinellComponent::Core
