#pragma once
// The JPEG XR codec of the encoder table (jxrlib): the whole frame coded at once, lossless or
// quantised by ImageQuality, alpha as a plane of its own, with the frame's XMP and colour profile.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& JxrCodec();

}  // namespace imaging::encoders
