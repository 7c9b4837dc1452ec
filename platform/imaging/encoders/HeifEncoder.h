#pragma once
// The HEIF codec of the encoder table (libheif with its x265 or aom encoder): 8-bit colour with
// or without alpha, one primary image, with the frame's colour profile, EXIF and XMP.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& HeifCodec();

}  // namespace imaging::encoders
