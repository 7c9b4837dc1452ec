#pragma once
// The bytes behind an IMemoryBufferReference, valid until the reference or its buffer is closed.
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

namespace Windows::Foundation {

struct IMemoryBufferByteAccess : rt::abi::IUnknown {
    static constexpr rt::guid iid{"5B0D3235-4DBA-4D44-865E-8F1D0E4FD04D"};
    virtual HRESULT GetBuffer(BYTE** value, UINT* capacity) noexcept = 0;
};

}  // namespace Windows::Foundation
