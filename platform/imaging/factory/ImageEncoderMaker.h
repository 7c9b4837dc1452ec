#pragma once
// The Direct2D image encoder renders images, which the graphics layer above imaging does; it
// installs its maker here when the platform loads, and the factory answers E_NOTIMPL without it.
#include "platform/imaging/wicapi/IWICImageEncoder.h"

namespace imaging::wic {

using ImageEncoderMaker = HRESULT (*)(graphics::ID2D1Device* device, IWICImageEncoder** encoder) noexcept;
void setImageEncoderMaker(ImageEncoderMaker maker) noexcept;

}  // namespace imaging::wic
