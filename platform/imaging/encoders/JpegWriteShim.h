#pragma once
// The only code that calls libjpeg's compressor. libjpeg reports errors by longjmp back into
// these functions, so they and the structs below hold nothing with a destructor; the caller
// owns all cleanup.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/imaging/codecs/JpegErrors.h"

namespace imaging::encoders {

struct JpegWriteSession {
    jpeg_compress_struct cinfo;
    codecs::JpegErrors errors;
    jpeg_destination_mgr dest;
    bool created;
    bool outOfMemory;
    std::vector<JOCTET>* output;  // the caller's, appended to
    JOCTET buffer[16384];
};

struct JpegSettings {
    JDIMENSION width, height;
    int components;
    J_COLOR_SPACE inSpace;
    int quality;       // 1..100
    int lumaH, lumaV;  // sampling factors of the first component; 0 keeps libjpeg's
    bool jfif;
    UINT16 xDensity, yDensity;  // dots per inch, with jfif
    unsigned restartInterval;   // MCUs between restart markers; 0 for none
};

// Writes the datastream into output.
bool jpegWriteCreate(JpegWriteSession& session, std::vector<JOCTET>& output);
bool jpegWriteStart(JpegWriteSession& session, const JpegSettings& settings);
// A marker segment after the ones libjpeg writes itself; size at most 65533.
bool jpegWriteMarker(JpegWriteSession& session, int marker, const JOCTET* data, unsigned size);
bool jpegWriteRows(JpegWriteSession& session, JSAMPARRAY rows, JDIMENSION count);
bool jpegWriteFinish(JpegWriteSession& session);
void jpegWriteDestroy(JpegWriteSession& session);

}  // namespace imaging::encoders
