#pragma once
// The BMP codec of the encoder table: bottom-up rows under a BITMAPINFOHEADER, or a
// BITMAPV5HEADER for 32bppBGRA when EnableV5Header32bppBGRA is set.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& BmpCodec();

}  // namespace imaging::encoders
