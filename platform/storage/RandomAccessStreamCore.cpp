#include "platform/storage/RandomAccessStreamCore.h"

#include "platform/runtime/error.h"

namespace Windows::Storage::Streams::implementation {

std::shared_ptr<StreamStore> RandomAccessStreamCore::store() const {
    std::lock_guard lock(m_lock);
    if (!m_store) rt::throw_hresult(RO_E_CLOSED);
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

void RandomAccessStreamCore::Seek(std::uint64_t position) {
    std::lock_guard lock(m_lock);
    if (!m_store) rt::throw_hresult(RO_E_CLOSED);
    m_position = position;
}

bool RandomAccessStreamCore::CanRead() const { return store()->canRead(); }
bool RandomAccessStreamCore::CanWrite() const { return store()->canWrite(); }

void RandomAccessStreamCore::Close() {
    std::shared_ptr<StreamStore> released;
    std::lock_guard lock(m_lock);
    released.swap(m_store);
}

HRESULT RandomAccessStreamCore::read(void* buffer, UINT count, UINT* done) noexcept {
    if (done) *done = 0;
    if (!buffer && count) return E_POINTER;
    return rt::impl::boundary([&] {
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
        m_position += count;
        if (done) *done = count;
    });
}

HRESULT RandomAccessStreamCore::flush() noexcept {
    return rt::impl::boundary([&] { store()->flush(); });
}

}  // namespace Windows::Storage::Streams::implementation
