#pragma once
// The only code that calls libpng. libpng reports errors by longjmp back into these functions,
// so they and PngSession hold nothing with a destructor; the caller owns all cleanup.
#include <cstddef>
#include <cstdint>

#include <png.h>

#include "platform/imaging/codecs/PngErrors.h"

namespace imaging::codecs {

class ByteSource;

struct PngSession {
    png_structp png;
    png_infop info;
    ByteSource* source;
    bool hitEnd;  // the data ended before the image did
    PngErrors errors;
};

// Output conversions libpng applies while decoding rows.
struct PngTransforms {
    bool expand;   // palette to RGB, gray below 8 bits to 8, tRNS to an alpha channel
    bool scale16;  // 16-bit samples to 8, rounded as the format converter rounds them
    bool grayToRgb;
    bool addAlpha;  // opaque alpha after colour when the image has none
    bool bgr;
    bool swap16;  // PNG stores 16-bit samples big-endian; the platform's formats are little-endian
};

bool pngShimCreate(PngSession& session, ByteSource& source);
bool pngShimReadInfo(PngSession& session);
// Applies transforms and reports the resulting bytes per row.
bool pngShimPrepare(PngSession& session, const PngTransforms& transforms, std::size_t& rowBytes);
// Decodes all passes into the rows named by rows (one pointer per image row).
bool pngShimReadImage(PngSession& session, png_bytepp rows);
void pngShimDestroy(PngSession& session);

}  // namespace imaging::codecs
