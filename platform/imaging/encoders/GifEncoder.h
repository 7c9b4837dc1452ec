#pragma once
// The GIF codec of the encoder table (giflib): indexed frames with their own or the encoder's
// palette, graphic control (delay, disposal, transparency) and image position from each frame's
// query writer, and the logical screen and application extensions (the loop count) from the
// encoder's.
#include "platform/imaging/encoders/CodecWriter.h"

namespace imaging::encoders {

const CodecDescription& GifCodec();

}  // namespace imaging::encoders
