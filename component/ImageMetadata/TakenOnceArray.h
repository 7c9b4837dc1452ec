#pragma once
// An array handed over once: the first TakeBuffer moves it out, later ones get an empty one. Two
// threads taking at once get it exactly once between them.
#include <cstdint>
#include <mutex>

#include "platform/runtime/projection.h"

namespace OrvinellComponent::ImageMetadata::implementation {

template <typename T>
class TakenOnceArray {
public:
    explicit TakenOnceArray(rt::com_array<T> elements) : m_elements(std::move(elements)) {}

    rt::com_array<T> TakeBuffer() {
        std::lock_guard lock(m_mutex);
        return std::move(m_elements);
    }

protected:
    std::uint32_t heldCount() const {
        std::lock_guard lock(m_mutex);
        return m_elements.size();
    }

private:
    mutable std::recursive_mutex m_mutex;
    rt::com_array<T> m_elements;
};

}  // namespace OrvinellComponent::ImageMetadata::implementation
