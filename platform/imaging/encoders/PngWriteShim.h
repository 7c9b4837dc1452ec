#pragma once
// The only code that calls libpng's writer. libpng reports errors by longjmp back into these
// functions, so they and the structs below hold nothing with a destructor; the caller owns
// the arrays they point to and all cleanup.
#include <cstddef>
#include <cstdint>

#include <png.h>

#include "platform/imaging/codecs/PngErrors.h"

namespace imaging::encoders {

class StreamSink;

struct PngWriteSession {
    png_structp png;
    png_infop info;
    StreamSink* sink;
    bool sinkFailed;
    codecs::PngErrors errors;
};

struct PngHeader {
    png_uint_32 width, height;
    int bitDepth;
    int colorType;
    bool interlaced;
    int filters;  // a PNG_FILTER_* mask, or 0 for libpng's choice
    bool bgr;     // samples arrive blue first
    bool swap16;  // 16-bit samples arrive little-endian
    const png_color* palette;
    int paletteCount;
    const png_byte* alpha;  // tRNS entries of the palette
    int alphaCount;
    const png_byte* icc;
    png_uint_32 iccSize;
    bool srgb;
    int srgbIntent;                     // of a copied sRGB chunk; -1 for none
    png_uint_32 gamma;                  // a copied gAMA chunk's, or 0 for none
    const png_uint_32* chromaticities;  // a copied cHRM chunk's 8 values, or null
    png_uint_32 pixelsPerMeterX, pixelsPerMeterY;
};

bool pngWriteCreate(PngWriteSession& session, StreamSink& sink);
bool pngWriteHeader(PngWriteSession& session, const PngHeader& header);
bool pngWriteRows(PngWriteSession& session, png_bytepp rows, png_uint_32 count);
// All passes of an interlaced image from every row.
bool pngWriteImage(PngWriteSession& session, png_bytepp rows);
bool pngWriteEnd(PngWriteSession& session);
// One chunk framed by libpng (length, name, data, CRC); for image data compressed elsewhere and
// the IEND after it, which then stand in for pngWriteRows and pngWriteEnd.
bool pngWriteChunk(PngWriteSession& session, const char* name, const png_byte* data, std::size_t size);
void pngWriteDestroy(PngWriteSession& session);

}  // namespace imaging::encoders
