#include "platform/imaging/encoders/Encoders.h"

#include "platform/imaging/encoders/BitmapEncoder.h"
#include "platform/imaging/encoders/JpegEncoder.h"
#include "platform/imaging/encoders/PngEncoder.h"

namespace imaging::encoders {

HRESULT CreateEncoder(const GUID& containerFormat, IWICBitmapEncoder** encoder) noexcept {
    if (!encoder) return E_INVALIDARG;
    *encoder = nullptr;
    for (const CodecDescription* codec : {&PngCodec(), &JpegCodec()}) {
        if (*codec->containerFormat != containerFormat) continue;
        return rt::impl::boundary([&] { *encoder = rt::make_self<BitmapEncoder>(*codec).detach(); });
    }
    return WINCODEC_ERR_COMPONENTNOTFOUND;
}

}  // namespace imaging::encoders
