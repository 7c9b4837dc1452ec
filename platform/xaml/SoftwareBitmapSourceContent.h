#pragma once
// What a SoftwareBitmapSource holds, for a renderer of the stand-in (and its tests) to read.
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

namespace Windows::UI::Xaml::Media::Imaging {

struct ISoftwareBitmapSourceContent : rt::abi::IUnknown {
    static constexpr rt::guid iid{"6C0B7A51-2F3E-4D8B-9A47-1E5C3D9B8F20"};
    // The size of the bitmap last set, 0 x 0 when none is. Any thread.
    virtual HRESULT GetPixelSize(UINT* width, UINT* height) noexcept = 0;
};

}  // namespace Windows::UI::Xaml::Media::Imaging
