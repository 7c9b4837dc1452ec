#pragma once
// The bytes behind an IBuffer, for code that reads or fills them in place.
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

namespace Windows::Storage::Streams {

struct IBufferByteAccess : rt::abi::IUnknown {
    static constexpr rt::guid iid{"905A0FEF-BC53-11DF-8C49-001E4FC686DA"};
    virtual HRESULT Buffer(BYTE** value) noexcept = 0;
};

}  // namespace Windows::Storage::Streams
