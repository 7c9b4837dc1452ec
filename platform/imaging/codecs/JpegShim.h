#pragma once
// The only code that calls libjpeg. libjpeg reports errors by longjmp back into these functions,
// so they and JpegSession hold nothing with a destructor; the caller owns all cleanup.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "platform/imaging/codecs/JpegErrors.h"

namespace imaging::codecs {

class ByteSource;

struct JpegSession {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_source_mgr sourceMgr;
    jpeg_progress_mgr progress;
    bool created;
    bool hitEnd;  // the data ended before the image did
    bool tooManyScans;
    ByteSource* source;  // read through when the bytes are not already in memory
    std::uint8_t* buffer;
    std::size_t bufferSize;
};

// Prepares session to read from source; buffer is used only for sources without contiguous bytes.
bool jpegShimCreate(JpegSession& session, ByteSource& source, std::uint8_t* buffer, std::size_t bufferSize);
// Reads markers up to the first scan, keeping APP1 and APP2 contents.
bool jpegShimReadHeader(JpegSession& session);
// divisor 1, 2, 4 or 8: the inverse DCT makes the reduced image itself, at a fraction of the cost.
bool jpegShimStart(JpegSession& session, J_COLOR_SPACE outSpace, unsigned divisor);
// Decodes every output row straight into dst, rows stride bytes apart.
bool jpegShimReadRows(JpegSession& session, std::uint8_t* dst, std::size_t stride);
// Full size, each component as decoded: no upsampling and no colour conversion.
bool jpegShimStartRaw(JpegSession& session);
// Every row of each component (at most two rows a chroma row) into planes[ci], rows strides[ci]
// apart; each plane holds whole MCU rows.
bool jpegShimReadRaw(JpegSession& session, std::uint8_t* const planes[3], const std::size_t strides[3]);
void jpegShimDestroy(JpegSession& session);

}  // namespace imaging::codecs
