#pragma once
// One use count shared by several closable handles on the same object: the handle that brings
// it to zero closes the object. Once at zero the count never rises again.
#include <cstdint>
#include <memory>
#include <mutex>

namespace OrvinellComponent::Images::CustomReferenceManager {

class CustomReferenceManagerInternal {
public:
    bool TryAddReference() {
        std::lock_guard lock(m_lock);
        if (m_count == 0) return false;
        ++m_count;
        return true;
    }
    bool ReleaseReference() {
        std::lock_guard lock(m_lock);
        if (m_count == 0) return false;
        --m_count;
        return true;
    }
    // True only for the release that took the count to zero, so two racing last releases cannot
    // both see zero afterwards.
    bool ReleaseLastReference() {
        std::lock_guard lock(m_lock);
        if (m_count == 0) return false;
        return --m_count == 0;
    }
    std::uint32_t Count() const {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    mutable std::recursive_mutex m_lock;
    std::uint32_t m_count = 1;
};

inline std::shared_ptr<CustomReferenceManagerInternal> MakeCustomReferenceManagerInternal() {
    return std::make_shared<CustomReferenceManagerInternal>();
}

}  // namespace OrvinellComponent::Images::CustomReferenceManager
