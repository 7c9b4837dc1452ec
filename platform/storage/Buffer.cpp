/*
 * Allocates the buffer's bytes once, hands out a direct pointer to them and keeps the used length
 * separately, within the fixed capacity.
 */
#include "platform/storage/Buffer.h"

namespace Windows::Storage::Streams::implementation {

// A zero capacity still allocates one byte, and the trailing parentheses zero the memory.
BufferBytes::BufferBytes(std::uint32_t capacity) : m_bytes(new BYTE[capacity ? capacity : 1]()) {}

HRESULT BufferBytes::Buffer(BYTE** value) noexcept {
    if (!value) return E_POINTER;
    *value = m_bytes.get();
    return S_OK;
}

Buffer::Buffer(std::uint32_t capacity) : BufferBytes(capacity), m_capacity(capacity) {}

std::uint32_t Buffer::Length() const { return m_length.load(std::memory_order_acquire); }

void Buffer::Length(std::uint32_t value) {
    if (value > m_capacity) rt::throw_hresult(E_INVALIDARG, u"The length exceeds the buffer's capacity.");
    m_length.store(value, std::memory_order_release);
}

}  // namespace Windows::Storage::Streams::implementation
