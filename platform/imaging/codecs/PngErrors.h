#pragma once
// libpng's error and warning callbacks, for the reader and the writer shims alike. An error
// longjmps back to the setjmp of the shim function that called libpng, so this code and
// PngErrors hold nothing with a destructor.
#include <png.h>

namespace imaging::codecs {

// libpng's error pointer: the first error message, kept over the generic ones that follow it.
struct PngErrors {
    char message[256];
};

// Creates libpng's read or write state reporting into errors, with libpng's size limits lifted
// (our own caps decide sizes, so its smaller defaults must not preempt them); null when out of
// memory.
png_structp pngCreateReader(PngErrors& errors);
png_structp pngCreateWriter(PngErrors& errors);

}  // namespace imaging::codecs
