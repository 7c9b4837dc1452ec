#pragma once
// The JPEG codec of the encoder table.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& JpegCodec();

}  // namespace imaging::encoders
