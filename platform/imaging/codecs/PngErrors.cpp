/*
 * Creates libpng readers and writers that report errors through a PngErrors, which must outlive
 * them because libpng keeps its address.
 */
#include "platform/imaging/codecs/PngErrors.h"

#include <cstdio>

namespace imaging::codecs {
namespace {

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    PngErrors& errors = *static_cast<PngErrors*>(png_get_error_ptr(png));
    // Keeps the first message, cut to fit the buffer.
    if (errors.message[0] == 0) std::snprintf(errors.message, sizeof errors.message, "%s", message);
    // libpng forbids returning from here; the jump skips C++ destructors.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

png_structp liftLimits(png_structp png) {
    // Replaces libpng's default cap of one million per side.
    if (png) png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    return png;
}

}  // namespace

png_structp pngCreateReader(PngErrors& errors) {
    return liftLimits(png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning));
}

png_structp pngCreateWriter(PngErrors& errors) {
    return liftLimits(png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning));
}

}  // namespace imaging::codecs
