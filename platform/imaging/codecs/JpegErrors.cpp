/*
 * Turns libjpeg's fatal errors into a stored message and a longjmp to errors.jump, which must have
 * been set by setjmp in a function that is still active.
 */
#include "platform/imaging/codecs/JpegErrors.h"

#include <type_traits>

namespace imaging::codecs {
namespace {

static_assert(std::is_standard_layout_v<JpegErrors>, "libjpeg's err must point at the start of JpegErrors");

// Valid only while cinfo->err is the manager inside a JpegErrors.
JpegErrors& jpegErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void onError(j_common_ptr cinfo) {
    JpegErrors& errors = jpegErrorsOf(cinfo);
    cinfo->err->format_message(cinfo, errors.message);
    // libjpeg requires error_exit not to return.
    std::longjmp(errors.jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

}  // namespace

jpeg_error_mgr* jpegErrors(JpegErrors& errors, JpegMessageHandler onMessage) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = onError;
    manager->emit_message = onMessage ? onMessage : ignoreMessage;
    return manager;
}

void jpegFail(j_common_ptr cinfo, const char* message) {
    JpegErrors& errors = jpegErrorsOf(cinfo);
    // A message too long for the buffer is cut, still terminated.
    std::snprintf(errors.message, sizeof errors.message, "%s", message);
    std::longjmp(errors.jump, 1);
}

}  // namespace imaging::codecs
