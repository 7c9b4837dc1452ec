// libFuzzer harness: TIFF/EXIF directory parsing.
#include "fuzz/imaging/FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return imaging::fuzz::exerciseTiff(data, size); }
