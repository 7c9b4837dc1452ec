/*
 * Finds the encoder for a container GUID in two steps, from the GUID to a catalogue row and from
 * the row's enumerator to a codec description, and wraps that description in a BitmapEncoder.
 */
#include "platform/imaging/encoders/Encoders.h"

#include "platform/imaging/codecs/Containers.h"
#include "platform/imaging/encoders/BitmapEncoder.h"
#include "platform/imaging/encoders/BmpEncoder.h"
#include "platform/imaging/encoders/GifEncoder.h"
#include "platform/imaging/encoders/HeifEncoder.h"
#include "platform/imaging/encoders/JpegEncoder.h"
#include "platform/imaging/encoders/JxrEncoder.h"
#include "platform/imaging/encoders/PngEncoder.h"
#include "platform/imaging/encoders/TiffEncoder.h"

namespace imaging::encoders {
namespace {

// The encoder a catalogue row names; a new enumerator without a case fails the build (-Wswitch).
const CodecDescription* codecOf(codecs::Encoder encoder) {
    switch (encoder) {
        case codecs::Encoder::None: return nullptr;
        case codecs::Encoder::Png: return &PngCodec();
        case codecs::Encoder::Jpeg: return &JpegCodec();
        case codecs::Encoder::Bmp: return &BmpCodec();
        case codecs::Encoder::Tiff: return &TiffCodec();
        case codecs::Encoder::Gif: return &GifCodec();
        case codecs::Encoder::Wmp: return &JxrCodec();
        case codecs::Encoder::Heif: return &HeifCodec();
    }
    // Reached only by a value outside the enumerators, which then counts as having no encoder.
    return nullptr;
}

}  // namespace

HRESULT CreateEncoder(const GUID& containerFormat, IWICBitmapEncoder** encoder) noexcept {
    if (!encoder) return E_INVALIDARG;
    *encoder = nullptr;
    const codecs::ContainerRow* row = codecs::containerOfFormat(containerFormat);
    const CodecDescription* codec = row ? codecOf(row->encoder) : nullptr;
    // An unknown container and a known one marked Encoder::None both end here.
    if (!codec) return WINCODEC_ERR_COMPONENTNOTFOUND;
    // This function is noexcept, so the allocation runs inside boundary. detach gives the new
    // object's reference to the caller, who must release it.
    return rt::impl::boundary([&] { *encoder = rt::make_self<BitmapEncoder>(row->format, *codec).detach(); });
}

}  // namespace imaging::encoders
