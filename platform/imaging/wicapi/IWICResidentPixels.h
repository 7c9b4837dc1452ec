#pragma once
// Offered by this library's bitmap sources whose rectangles are plain copies of pixels kept in
// memory: a decoder's frames (decoded once and kept) and a format converter that takes its pixels
// straight from such a frame. A virtual bitmap over one keeps no tiles of its own, which would
// only hold the same pixels twice.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICResidentPixels : rt::abi::IUnknown {
    static constexpr rt::guid iid{"D1D226A9-AE16-4E37-9D07-FE045393E35D"};
    using base_interface = rt::abi::IUnknown;
    // FALSE when CopyPixels would compute its rectangles (a conversion, a transform).
    virtual BOOL ArePixelsResident() noexcept = 0;
};
