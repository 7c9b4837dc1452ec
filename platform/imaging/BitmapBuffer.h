#pragma once
// The locked pixels of a SoftwareBitmap: one plane over a WIC bitmap lock. Closing the buffer
// ends the lock and closes every reference made from it (each raises Closed first); its bytes
// are not to be touched afterwards.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/imaging/Windows.Graphics.Imaging.g.h"
#include "platform/imaging/wicapi/IWICBitmap.h"
#include "platform/runtime/IMemoryBufferByteAccess.h"
#include "platform/runtime/event.h"

namespace Windows::Graphics::Imaging::implementation {

// What a buffer and its references share.
struct LockedBytes {
    std::mutex lock;
    rt::com_ptr<IWICBitmapLock> bitmapLock;  // null once closed
    BYTE* data = nullptr;
    UINT capacity = 0;
    std::vector<rt::weak_ref<Foundation::IMemoryBufferReference>> references;
};

class BitmapBuffer : public BitmapBufferT<BitmapBuffer> {
public:
    // Takes over the lock; fails with the lock's HRESULT when its facts cannot be read.
    explicit BitmapBuffer(rt::com_ptr<IWICBitmapLock> lock);
    ~BitmapBuffer();

    std::int32_t GetPlaneCount() const;
    // E_INVALIDARG for any index but 0.
    BitmapPlaneDescription GetPlaneDescription(std::int32_t index) const;
    Foundation::IMemoryBufferReference CreateReference();
    void Close();

private:
    void requireOpen() const;  // RO_E_CLOSED; called with the shared lock held

    const std::shared_ptr<LockedBytes> m_bytes;
    BitmapPlaneDescription m_plane{};
};

class MemoryBufferReference
    : public rt::implements<MemoryBufferReference, Foundation::IMemoryBufferReference, Foundation::IClosable,
                            Foundation::IMemoryBufferByteAccess> {
public:
    using ClosedHandler = Foundation::TypedEventHandler<Foundation::IMemoryBufferReference, rt::IInspectable>;

    explicit MemoryBufferReference(std::shared_ptr<LockedBytes> bytes) : m_bytes(std::move(bytes)) {}

    std::uint32_t Capacity() const;
    rt::event_token Closed(const ClosedHandler& handler) { return m_closed.add(handler); }
    void Closed(const rt::event_token& token) { m_closed.remove(token); }
    void Close();

    // A null pointer and 0 once the reference or its buffer is closed.
    HRESULT GetBuffer(BYTE** value, UINT* capacity) noexcept override;

    // The buffer is closing: raise Closed, then close.
    void BufferClosed();

private:
    bool isClosed() const;

    std::shared_ptr<LockedBytes> m_bytes;
    mutable std::mutex m_lock;
    bool m_closedSelf = false;
    rt::event<ClosedHandler> m_closed;
};

}  // namespace Windows::Graphics::Imaging::implementation
