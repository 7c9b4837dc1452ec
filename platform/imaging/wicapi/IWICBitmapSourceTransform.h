#pragma once
// Offered by frames whose codec can scale (and in principle convert, flip or rotate) while
// decoding, which costs far less than decoding the whole frame and transforming it after. The
// platform's scaler asks its source for it; here JPEG frames answer, with DCT scaling by 2, 4, 8.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICBitmapSourceTransform : rt::abi::IUnknown {
    static constexpr rt::guid iid{"3B16811B-6A43-4EC9-B713-3D5A0C13B940"};
    using base_interface = rt::abi::IUnknown;
    // rect is in the scaled frame (scaling comes first); width x height must be a size
    // GetClosestSize gives, the format one GetClosestPixelFormat gives (null: the frame's own),
    // the transform one DoesSupportTransform accepts.
    virtual HRESULT CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                               WICBitmapTransformOptions transform, UINT stride, UINT bufferSize, BYTE* buffer) noexcept = 0;
    // The smallest size the codec decodes to whose sides are both at least the ones asked for
    // (the full size when none is).
    virtual HRESULT GetClosestSize(UINT* width, UINT* height) noexcept = 0;
    // The format asked for when the codec decodes to it, else the frame's own.
    virtual HRESULT GetClosestPixelFormat(WICPixelFormatGUID* format) noexcept = 0;
    virtual HRESULT DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) noexcept = 0;
};
