#pragma once
// The XAML image source over a software bitmap. Like every XAML object it belongs to the thread
// whose dispatcher was running when it was made: it cannot be made on a thread without one, and
// every call from another thread fails with RPC_E_WRONG_THREAD.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threading/dispatcher_queue.h"
#include "platform/xaml/SoftwareBitmapSourceContent.h"
#include "platform/xaml/Windows.UI.Xaml.Media.Imaging.g.h"

namespace Windows::UI::Xaml::Media::Imaging::implementation {

class SoftwareBitmapSource : public SoftwareBitmapSourceT<SoftwareBitmapSource, ISoftwareBitmapSourceContent> {
public:
    SoftwareBitmapSource();

    // Copies the pixels of a Bgra8 bitmap with premultiplied or no alpha (E_INVALIDARG for any
    // other); a null bitmap empties the source.
    Foundation::IAsyncAction SetBitmapAsync(const Graphics::Imaging::SoftwareBitmap& softwareBitmap);
    void Close();

    HRESULT GetPixelSize(UINT* width, UINT* height) noexcept override;

private:
    void requireThread() const;

    const std::shared_ptr<rt::threading::dispatcher_queue> m_dispatcher;
    mutable std::mutex m_lock;  // for GetPixelSize from other threads
    UINT m_width = 0, m_height = 0;
    std::vector<BYTE> m_pixels;
};

}  // namespace Windows::UI::Xaml::Media::Imaging::implementation
