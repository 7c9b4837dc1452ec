#pragma once
// The PNG codec of the encoder table.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& PngCodec();

}  // namespace imaging::encoders
