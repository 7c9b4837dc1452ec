#pragma once
// The encoder table: the containers the imaging stand-in writes.
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {

// E_INVALIDARG for a null out-parameter; WINCODEC_ERR_COMPONENTNOTFOUND for a container that
// has no encoder.
[[nodiscard]] HRESULT CreateEncoder(const GUID& containerFormat, IWICBitmapEncoder** encoder) noexcept;

}  // namespace imaging::encoders
