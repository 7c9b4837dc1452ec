/*
 * Exposes a locked bitmap's bytes through a buffer and the references made from it, which share
 * one block holding the lock, pointer and capacity. Closing the buffer clears that block first and
 * then tells each living reference, so a reference reads null and 0 from that moment on. A
 * reference can also be closed alone, which leaves the buffer and its other references open.
 */
#include "platform/imaging/BitmapBuffer.h"

namespace Windows::Graphics::Imaging::implementation {

BitmapBuffer::BitmapBuffer(rt::com_ptr<IWICBitmapLock> lock) : m_bytes(std::make_shared<LockedBytes>()) {
    UINT width = 0, height = 0, stride = 0;
    rt::check_hresult(lock->GetSize(&width, &height));
    rt::check_hresult(lock->GetStride(&stride));
    rt::check_hresult(lock->GetDataPointer(&m_bytes->capacity, &m_bytes->data));
    m_plane = {0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), static_cast<std::int32_t>(stride)};
    // Moved last, because the calls above still go through the parameter.
    m_bytes->bitmapLock = std::move(lock);
}

// A buffer dropped without Close still ends its lock; references keep only dead bytes.
BitmapBuffer::~BitmapBuffer() {
    // A destructor is noexcept by default, so an exception escaping from Close would end the
    // process.
    try {
        Close();
    } catch (...) {
    }
}

void BitmapBuffer::requireOpen() const {
    if (!m_bytes->bitmapLock) rt::throw_hresult(RO_E_CLOSED);
}

std::int32_t BitmapBuffer::GetPlaneCount() const {
    std::lock_guard guard(m_bytes->lock);
    requireOpen();
    return 1;
}

BitmapPlaneDescription BitmapBuffer::GetPlaneDescription(std::int32_t index) const {
    std::lock_guard guard(m_bytes->lock);
    requireOpen();
    if (index != 0) rt::throw_hresult(E_INVALIDARG, u"The bitmap buffer has one plane.");
    return m_plane;
}

Foundation::IMemoryBufferReference BitmapBuffer::CreateReference() {
    auto reference = rt::make<MemoryBufferReference>(m_bytes);
    // Held weakly, so the buffer can notify its references without keeping them alive.
    rt::weak_ref<Foundation::IMemoryBufferReference> weak(reference);
    std::lock_guard guard(m_bytes->lock);
    requireOpen();
    m_bytes->references.push_back(std::move(weak));
    return reference;
}

void BitmapBuffer::Close() {
    // Taking both into locals makes a second Close find nothing to notify, and holds the bitmap
    // lock until the handlers have returned.
    rt::com_ptr<IWICBitmapLock> lock;
    std::vector<rt::weak_ref<Foundation::IMemoryBufferReference>> references;
    {
        std::lock_guard guard(m_bytes->lock);
        lock = std::move(m_bytes->bitmapLock);
        references.swap(m_bytes->references);
        m_bytes->data = nullptr;
        m_bytes->capacity = 0;
    }
    // Handlers run without the shared lock, so that they may use the buffer.
    for (const auto& weak : references)
        if (const auto reference = weak.get())
            if (auto* self = rt::try_get_self<MemoryBufferReference>(reference)) self->BufferClosed();
}

std::uint32_t MemoryBufferReference::Capacity() const {
    // isClosed releases the reference's own mutex before the shared one is taken, so the two are
    // never held together.
    if (isClosed()) return 0;
    std::lock_guard guard(m_bytes->lock);
    return m_bytes->capacity;
}

bool MemoryBufferReference::isClosed() const {
    std::lock_guard guard(m_lock);
    return m_closedSelf;
}

void MemoryBufferReference::Close() {
    std::lock_guard guard(m_lock);
    m_closedSelf = true;
}

void MemoryBufferReference::BufferClosed() {
    // A reference closed earlier by its owner raises no event. No mutex is held while handlers
    // run, so one may call Close or Capacity on this reference without deadlock.
    if (isClosed()) return;
    m_closed(rt::as_projected<Foundation::IMemoryBufferReference>(this), rt::IInspectable(nullptr));
    Close();
}

HRESULT MemoryBufferReference::GetBuffer(BYTE** value, UINT* capacity) noexcept {
    if (!value || !capacity) return E_POINTER;
    *value = nullptr;
    *capacity = 0;
    if (isClosed()) return S_OK;
    // Keeps the pointer and capacity a matching pair, as Close clears both under this mutex.
    std::lock_guard guard(m_bytes->lock);
    *value = m_bytes->data;
    *capacity = m_bytes->capacity;
    return S_OK;
}

}  // namespace Windows::Graphics::Imaging::implementation
