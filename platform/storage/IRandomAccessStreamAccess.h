#pragma once
// Synchronous access to the bytes of the platform's own random-access streams at their current
// position, which each call advances. The COM stream adapter and the asynchronous members are
// built on it.
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

namespace rt::abi {

struct IRandomAccessStreamAccess : IUnknown {
    static constexpr guid iid{"5A8C1E3F-0B7D-4C62-9E14-7F3B2D6A8C05"};
    // Fewer bytes than asked (S_OK) only at the end of the data.
    virtual HRESULT Read(void* buffer, UINT count, UINT* read) noexcept = 0;
    virtual HRESULT Write(const void* buffer, UINT count, UINT* written) noexcept = 0;
    virtual HRESULT Flush() noexcept = 0;
};

}  // namespace rt::abi
