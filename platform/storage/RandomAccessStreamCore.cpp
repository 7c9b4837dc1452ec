/*
 * Implements the stream calls over a shared store and a private position. The asynchronous members
 * check their buffer, find its bytes and run the synchronous read, write or flush before
 * returning. m_lock guards both the store pointer and the position, and a null pointer is what
 * marks the stream as closed.
 */
#include "platform/storage/RandomAccessStreamCore.h"

#include "platform/runtime/error.h"
#include "platform/storage/IBufferByteAccess.h"

namespace Windows::Storage::Streams::implementation {

// The pointer belongs to the buffer, so the caller must keep the buffer alive while using it.
BYTE* bytesOf(const IBuffer& buffer) {
    rt::com_ptr<IBufferByteAccess> access;
    rt::check_hresult(buffer.abi()->QueryInterface(IBufferByteAccess::iid, access.put_void()));
    BYTE* bytes = nullptr;
    rt::check_hresult(access->Buffer(&bytes));
    return bytes;
}

std::shared_ptr<StreamStore> RandomAccessStreamCore::store() const {
    std::lock_guard lock(m_lock);
    if (!m_store) rt::throw_hresult(RO_E_CLOSED);
    // Returns a counted reference, so a caller that already has it can finish its call even if
    // Close runs meanwhile.
    return m_store;
}

std::uint64_t RandomAccessStreamCore::Size() const { return store()->size(); }

void RandomAccessStreamCore::Size(std::uint64_t value) {
    const auto bytes = store();
    if (!bytes->canWrite()) rt::throw_hresult(E_ACCESSDENIED, u"The stream was opened for reading only.");
    bytes->resize(value);
}

std::uint64_t RandomAccessStreamCore::Position() const {
    std::lock_guard lock(m_lock);
    if (!m_store) rt::throw_hresult(RO_E_CLOSED);
    return m_position;
}

// The size is not consulted: a position past the end is accepted, and a read there returns no
// bytes.
void RandomAccessStreamCore::Seek(std::uint64_t position) {
    std::lock_guard lock(m_lock);
    if (!m_store) rt::throw_hresult(RO_E_CLOSED);
    m_position = position;
}

bool RandomAccessStreamCore::CanRead() const { return store()->canRead(); }
bool RandomAccessStreamCore::CanWrite() const { return store()->canWrite(); }

void RandomAccessStreamCore::Close() {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // store is torn down with m_lock already released.
    std::shared_ptr<StreamStore> released;
    std::lock_guard lock(m_lock);
    released.swap(m_store);
}

Windows::Foundation::IAsyncOperationWithProgress<IBuffer, std::uint32_t> RandomAccessStreamCore::ReadAsync(
    IBuffer buffer, std::uint32_t count, InputStreamOptions) {
    if (!buffer) rt::throw_hresult(E_POINTER);
    if (count > buffer.Capacity()) rt::throw_hresult(E_INVALIDARG, u"The count exceeds the buffer's capacity.");
    BYTE* bytes = bytesOf(buffer);
    UINT done = 0;
    rt::check_hresult(read(bytes, count, &done));
    // A short read near the end shows up as a shorter length, and an empty one as length 0.
    buffer.Length(done);
    co_return buffer;
}

Windows::Foundation::IAsyncOperationWithProgress<std::uint32_t, std::uint32_t> RandomAccessStreamCore::WriteAsync(IBuffer buffer) {
    if (!buffer) rt::throw_hresult(E_POINTER);
    UINT done = 0;
    rt::check_hresult(write(bytesOf(buffer), buffer.Length(), &done));
    co_return done;
}

Windows::Foundation::IAsyncOperation<bool> RandomAccessStreamCore::FlushAsync() {
    rt::check_hresult(flush());
    co_return true;
}

HRESULT RandomAccessStreamCore::read(void* buffer, UINT count, UINT* done) noexcept {
    if (done) *done = 0;
    if (!buffer && count) return E_POINTER;
    return rt::impl::boundary([&] {
        // Held across both the transfer and the advance, so two concurrent reads of 100 bytes from
        // position 0 get bytes 0 to 99 and 100 to 199, not the same range twice.
        std::lock_guard lock(m_lock);
        if (!m_store) rt::throw_hresult(RO_E_CLOSED);
        const std::size_t n = m_store->readAt(m_position, buffer, count);
        m_position += n;
        if (done) *done = static_cast<UINT>(n);
    });
}

HRESULT RandomAccessStreamCore::write(const void* buffer, UINT count, UINT* done) noexcept {
    if (done) *done = 0;
    if (!buffer && count) return E_POINTER;
    return rt::impl::boundary([&] {
        std::lock_guard lock(m_lock);
        if (!m_store) rt::throw_hresult(RO_E_CLOSED);
        m_store->writeAt(m_position, buffer, count);
        // Reached only when the whole write succeeded; if writeAt throws, the position stays where
        // it was.
        m_position += count;
        if (done) *done = count;
    });
}

HRESULT RandomAccessStreamCore::flush() noexcept {
    return rt::impl::boundary([&] { store()->flush(); });
}

}  // namespace Windows::Storage::Streams::implementation
