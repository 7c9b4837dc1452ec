// libFuzzer harness: camera raw decoding through the codec contract.
#include "fuzz/imaging/FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return imaging::fuzz::exerciseCodec(imaging::codecs::CodecKind::Raw, data, size);
}
