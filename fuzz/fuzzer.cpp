// The one libFuzzer harness source, built once per entry: ORV_FUZZ_CODEC names a codec kind for
// the codec contract, ORV_FUZZ_ENTRY any other entry function.
#include <cstddef>
#include <cstdint>

#ifdef ORV_FUZZ_CODEC
#include "fuzz/imaging/FuzzEntry.h"
#define ORV_FUZZ_CALL(data, size) imaging::fuzz::exerciseCodec(imaging::codecs::CodecKind::ORV_FUZZ_CODEC, data, size)
#else
#include ORV_FUZZ_HEADER
#define ORV_FUZZ_CALL(data, size) ORV_FUZZ_ENTRY(data, size)
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ORV_FUZZ_CALL(data, size); }
