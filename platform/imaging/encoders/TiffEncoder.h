#pragma once
// The TIFF codec of the encoder table: one directory per frame, built by libtiff in memory and
// written to the stream when the encoder commits (libtiff seeks back to link directories).
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& TiffCodec();

}  // namespace imaging::encoders
