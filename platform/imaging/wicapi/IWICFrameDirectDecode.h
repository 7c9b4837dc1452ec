#pragma once
// Offered by the frames of this library's decoders: decode the whole frame straight into the
// caller's rows in another pixel format, when the codec can produce it while decoding, with the
// very pixels a format converter would make from the native ones. Format converters ask for it
// before converting, which saves the decoded copy and a pass over the pixels; for parts of the
// frame, the frame is decoded into the other format once and kept instead of the native one.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICFrameDirectDecode : rt::abi::IUnknown {
    static constexpr rt::guid iid{"C4A1E7B2-5D38-4F96-8B0A-2E6F1D9C7354"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT CanDecodeTo(REFWICPixelFormatGUID format, BOOL* canDecode) noexcept = 0;
    // WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT when the codec cannot; the CopyPixels rules otherwise.
    virtual HRESULT DecodeTo(REFWICPixelFormatGUID format, UINT stride, UINT bufferSize, BYTE* buffer) noexcept = 0;
    // Rows of rect (null: the whole frame, as DecodeTo) in the format, from the frame decoded once
    // straight into it and kept, so the tiles of a virtual bitmap cost a copy each.
    virtual HRESULT CopyPixelsAs(REFWICPixelFormatGUID format, const WICRect* rect, UINT stride, UINT bufferSize,
                                 BYTE* buffer) noexcept = 0;
};
