#pragma once
// libjpeg's error manager, for the decompressor and the compressor shims alike. An error
// longjmps back to the setjmp of the shim function that called libjpeg (setjmp(errors.jump)), so
// this code and JpegErrors hold nothing with a destructor.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imaging::codecs {

struct JpegErrors {
    jpeg_error_mgr manager;  // first, so the manager libjpeg hands back is these errors
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

using JpegMessageHandler = void (*)(j_common_ptr cinfo, int level);

// The error manager to put in a libjpeg state's err: an error keeps libjpeg's message and jumps
// to errors.jump; warnings and trace messages go to onMessage, or nowhere when it is null.
jpeg_error_mgr* jpegErrors(JpegErrors& errors, JpegMessageHandler onMessage = nullptr);
// Ends the libjpeg call in progress with message, as libjpeg's own errors do.
[[noreturn]] void jpegFail(j_common_ptr cinfo, const char* message);

}  // namespace imaging::codecs
