#pragma once
// A fixed-capacity byte buffer whose bytes are reached in place through IBufferByteAccess.
#include <atomic>
#include <memory>

#include "platform/storage/IBufferByteAccess.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

// The byte access lives here: a member of class Buffer cannot itself be called Buffer.
class BufferBytes : public BufferT<class Buffer, IBufferByteAccess> {
public:
    HRESULT Buffer(BYTE** value) noexcept override;

protected:
    explicit BufferBytes(std::uint32_t capacity);
    std::unique_ptr<BYTE[]> m_bytes;
};

class Buffer : public BufferBytes {
public:
    explicit Buffer(std::uint32_t capacity);

    std::uint32_t Capacity() const { return m_capacity; }
    std::uint32_t Length() const;
    // E_INVALIDARG past the capacity.
    void Length(std::uint32_t value);

private:
    const std::uint32_t m_capacity;
    std::atomic<std::uint32_t> m_length{0};
};

}  // namespace Windows::Storage::Streams::implementation
