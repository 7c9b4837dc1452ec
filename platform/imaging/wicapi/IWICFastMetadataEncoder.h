#pragma once
// Edits a decoded file's metadata where it lies: the query writer's changes go into the blocks'
// existing room at Commit, without re-encoding and without changing the file's length.
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"

struct IWICFastMetadataEncoder : rt::abi::IUnknown {
    static constexpr rt::guid iid{"B84E2C09-78C9-4AC4-8BD3-524AE1663A2F"};
    using base_interface = rt::abi::IUnknown;
    // WINCODEC_ERR_TOOMUCHMETADATA when a changed block no longer fits its room; the stream is then
    // left as it was.
    virtual HRESULT Commit() noexcept = 0;
    virtual HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept = 0;
};
