/*
 * Holds a tightly packed copy of a software bitmap's pixels together with its size. Construction
 * ties the object to the dispatcher running on the calling thread, and SetBitmapAsync and Close
 * turn away other threads through requireThread. SetBitmapAsync checks and copies without the
 * lock, then stores pixels and size together under m_lock, so that GetPixelSize reads a matching
 * width and height from any thread. The copying is done before SetBitmapAsync returns; the action
 * it hands back has no work of its own.
 */
#include "platform/xaml/SoftwareBitmapSource.h"

#include <cstring>

#include "platform/imaging/Windows.Graphics.Imaging.g.h"
#include "platform/runtime/IMemoryBufferByteAccess.h"
#include "platform/runtime/async.h"

namespace Windows::UI::Xaml::Media::Imaging::implementation {
namespace {

using Graphics::Imaging::BitmapAlphaMode;
using Graphics::Imaging::BitmapPixelFormat;

Foundation::IAsyncAction Completed() { co_return; }

}  // namespace

SoftwareBitmapSource::SoftwareBitmapSource() : m_dispatcher(rt::threading::dispatcher_queue::current()) {
    if (!m_dispatcher) rt::throw_hresult(RPC_E_WRONG_THREAD, u"XAML objects are made on a thread that runs a dispatcher.");
}

// Asks whether the dispatcher is running on this thread now, so a call on the same thread after
// run has returned fails too.
void SoftwareBitmapSource::requireThread() const {
    if (!m_dispatcher->has_thread_access())
        rt::throw_hresult(RPC_E_WRONG_THREAD, u"The application called an interface that was marshalled for a different thread.");
}

Foundation::IAsyncAction SoftwareBitmapSource::SetBitmapAsync(const Graphics::Imaging::SoftwareBitmap& softwareBitmap) {
    requireThread();
    // Stays empty, with a size of 0 x 0, for a null bitmap; storing that is what empties the
    // source.
    std::vector<BYTE> pixels;
    UINT width = 0, height = 0;
    if (softwareBitmap) {
        if (softwareBitmap.BitmapPixelFormat() != BitmapPixelFormat::Bgra8 ||
            softwareBitmap.BitmapAlphaMode() == BitmapAlphaMode::Straight)
            rt::throw_hresult(E_INVALIDARG, u"The software bitmap must be Bgra8 with premultiplied or no alpha.");
        const auto buffer = softwareBitmap.LockBuffer(Graphics::Imaging::BitmapBufferAccessMode::Read);
        const auto plane = buffer.GetPlaneDescription(0);
        const auto reference = buffer.CreateReference();
        rt::com_ptr<Foundation::IMemoryBufferByteAccess> access;
        rt::check_hresult(reference.abi()->QueryInterface(Foundation::IMemoryBufferByteAccess::iid, access.put_void()));
        BYTE* data = nullptr;
        UINT capacity = 0;
        rt::check_hresult(access->GetBuffer(&data, &capacity));
        width = static_cast<UINT>(plane.Width);
        height = static_cast<UINT>(plane.Height);
        const std::size_t row = std::size_t{width} * 4;
        // The last row needs only its pixels, not a whole stride: 3 rows of width 10 at stride 64
        // need 64 * 2 + 40 = 168 bytes. A height of 0 skips the check, because height - 1 would
        // wrap around.
        if (height && (plane.Stride < 0 || std::size_t(plane.Stride) * (height - 1) + row > capacity))
            rt::throw_hresult(E_INVALIDARG, u"The bitmap buffer is smaller than its plane.");
        pixels.resize(row * height);
        // Copied row by row, which leaves out the padding between the end of a row and the next
        // stride.
        for (UINT y = 0; y < height; ++y) std::memcpy(pixels.data() + y * row, data + std::size_t(plane.Stride) * y, row);
        reference.Close();
        buffer.Close();
    }
    {
        std::lock_guard guard(m_lock);
        // The old pixels move to the local vector and are freed after the lock is released.
        m_pixels.swap(pixels);
        m_width = width;
        m_height = height;
    }
    return Completed();
}

void SoftwareBitmapSource::Close() {
    requireThread();
    std::lock_guard guard(m_lock);
    m_pixels.clear();
    m_width = m_height = 0;
}

HRESULT SoftwareBitmapSource::GetPixelSize(UINT* width, UINT* height) noexcept {
    if (!width || !height) return E_POINTER;
    std::lock_guard guard(m_lock);
    *width = m_width;
    *height = m_height;
    return S_OK;
}

}  // namespace Windows::UI::Xaml::Media::Imaging::implementation
