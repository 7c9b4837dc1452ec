#pragma once
// What the platform's random-access streams share: a store, this stream's own position, and
// closing. One stream object serialises its calls; streams that read in parallel (one per decoder)
// must each be a clone (CloneStream or GetInputStreamAt), which shares the bytes but not the
// position.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/runtime/async.h"
#include "platform/storage/IRandomAccessStreamAccess.h"
#include "platform/storage/StreamStore.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

// The bytes of any buffer that offers IBufferByteAccess.
BYTE* bytesOf(const IBuffer& buffer);

class RandomAccessStreamCore {
public:
    std::uint64_t Size() const;
    void Size(std::uint64_t value);
    std::uint64_t Position() const;
    void Seek(std::uint64_t position);
    bool CanRead() const;
    bool CanWrite() const;
    void Close();

    // Complete before they return: the bytes move at once through the synchronous access.
    // E_INVALIDARG for a count beyond the buffer's capacity.
    Windows::Foundation::IAsyncOperationWithProgress<IBuffer, std::uint32_t> ReadAsync(IBuffer buffer,
                                                                                       std::uint32_t count,
                                                                                       InputStreamOptions options);
    Windows::Foundation::IAsyncOperationWithProgress<std::uint32_t, std::uint32_t> WriteAsync(IBuffer buffer);
    Windows::Foundation::IAsyncOperation<bool> FlushAsync();

    // The store, or RO_E_CLOSED once the stream is closed.
    std::shared_ptr<StreamStore> store() const;

protected:
    RandomAccessStreamCore(std::shared_ptr<StreamStore> store, std::uint64_t position)
        : m_store(std::move(store)), m_position(position) {}
    ~RandomAccessStreamCore() = default;

    [[nodiscard]] HRESULT read(void* buffer, UINT count, UINT* read) noexcept;
    [[nodiscard]] HRESULT write(const void* buffer, UINT count, UINT* written) noexcept;
    [[nodiscard]] HRESULT flush() noexcept;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<StreamStore> m_store;
    std::uint64_t m_position;
};

// Base of each stream class D over its generated template: the cloning members, which make
// another D over the same store, and the synchronous byte access.
template <typename D, typename Generated>
class RandomAccessStreamBase : public Generated, public RandomAccessStreamCore {
public:
    IInputStream GetInputStreamAt(std::uint64_t position) const { return sibling(position); }
    IOutputStream GetOutputStreamAt(std::uint64_t position) const { return sibling(position); }
    IRandomAccessStream CloneStream() const { return sibling(0); }

    HRESULT Read(void* buffer, UINT count, UINT* done) noexcept override { return read(buffer, count, done); }
    HRESULT Write(const void* buffer, UINT count, UINT* done) noexcept override { return write(buffer, count, done); }
    HRESULT Flush() noexcept override { return flush(); }

protected:
    using RandomAccessStreamCore::RandomAccessStreamCore;

private:
    auto sibling(std::uint64_t position) const { return static_cast<const D*>(this)->makeSibling(store(), position); }
};

}  // namespace Windows::Storage::Streams::implementation
