#include "platform/imaging/codecs/JxrShim.h"

#include <cstdint>
#include <cstring>

#include <JXRGlue.h>

// jxrlib's run-length bins by the longest run left in a 4x4 block, with one entry more than
// jxrlib's own 15. On a damaged stream its highpass decoder places a coefficient at position 15,
// wraps to 0 with more announced and looks up bin 15; the neighbouring value it read there went
// on to index further tables and crashed the process (DecodeSignificantRun). Only the
// entropy-coded data gives such a stream away, so no header check can refuse it. jxrlib reads the
// table through its symbol, so this definition takes the place of its own; bin 0, that of the
// longest runs, ends the block once the position passes 15.
extern "C" __attribute__((visibility("default"))) const int gSignificantRunBin[16] = {
    -1, -1, -1, -1, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0,
};

namespace imaging::codecs {
namespace {

// jxrlib's Copy starts a decoder context per plane and ends it once the plane's last row is
// decoded, and only then counts the rows done; a decode that fails part way leaves the context
// allocated (about 150 KB), and the decoder's Release does not end it. A context with no rows
// counted is therefore live (or null) and is ended here; one with rows counted was ended by
// jxrlib and must not be touched again.
void endUnfinishedContexts(PKImageDecode* d) {
    if (d->WMP.DecoderCurrMBRow == 0 && d->WMP.ctxSC) ImageStrDecTerm(d->WMP.ctxSC);
    if (d->WMP.DecoderCurrAlphaMBRow == 0 && d->WMP.ctxSC_Alpha) ImageStrDecTerm(d->WMP.ctxSC_Alpha);
    d->WMP.ctxSC = nullptr;
    d->WMP.ctxSC_Alpha = nullptr;
}

class Session {
public:
    ~Session() {
        if (!m_decoder) return;
        endUnfinishedContexts(m_decoder);
        m_decoder->Release(&m_decoder);
    }
    int open(std::span<const std::uint8_t> file) {
        ERR err = PKImageDecode_Create_WMP(&m_decoder);
        if (err != WMP_errSuccess) return err;
        // jxrlib only reads through the stream, whatever its pointer's constness.
        err = CreateWS_Memory(&m_stream, const_cast<std::uint8_t*>(file.data()), file.size());
        if (err != WMP_errSuccess) return err;
        err = m_decoder->Initialize(m_decoder, m_stream);
        m_decoder->fStreamOwner = 1;  // released with the decoder from here on
        return err;
    }
    PKImageDecode* decoder() const { return m_decoder; }

private:
    PKImageDecode* m_decoder = nullptr;
    struct WMPStream* m_stream = nullptr;
};

// jxrlib's GetSize answers with width and height swapped when the container's transformation
// rotates; the codestream's own size is the size of the stored pixels.
ERR storedSize(const PKImageDecode* d, I32& w, I32& h) {
    const std::size_t width = d->WMP.wmiI.cWidth, height = d->WMP.wmiI.cHeight;
    if (width > INT32_MAX || height > INT32_MAX) return WMP_errFail;
    w = static_cast<I32>(width);
    h = static_cast<I32>(height);
    return WMP_errSuccess;
}

}  // namespace

int jxrReadHeader(std::span<const std::uint8_t> file, JxrHeader& header) {
    Session session;
    ERR err = session.open(file);
    if (err != WMP_errSuccess) return err;
    PKImageDecode* d = session.decoder();
    PKPixelFormatGUID format;
    I32 w = 0, h = 0;
    Float rx = 0, ry = 0;
    if ((err = d->GetPixelFormat(d, &format)) != WMP_errSuccess) return err;
    if ((err = storedSize(d, w, h)) != WMP_errSuccess) return err;
    if (w <= 0 || h <= 0) return WMP_errFail;
    if (d->GetResolution(d, &rx, &ry) == WMP_errSuccess) {
        header.dpiX = rx;
        header.dpiY = ry;
    }
    header.width = static_cast<std::uint32_t>(w);
    header.height = static_cast<std::uint32_t>(h);
    std::memcpy(header.pixelFormat.data(), &format, 16);
    header.hasAlpha = d->WMP.bHasAlpha != 0;
    const WmpDEMisc& misc = d->WMP.wmiDEMisc;
    const std::uint64_t imageEnd = std::uint64_t{misc.uImageOffset} + misc.uImageByteCount;
    const std::uint64_t alphaEnd = std::uint64_t{misc.uAlphaOffset} + misc.uAlphaByteCount;
    header.dataEnd = imageEnd > alphaEnd ? imageEnd : alphaEnd;  // jxrlib defines max as a macro
    header.directoriesEnd = misc.uImageOffset;
    for (const std::uint64_t end : {std::uint64_t{misc.uEXIFMetadataOffset} + misc.uEXIFMetadataByteCount,
                                    std::uint64_t{misc.uGPSInfoMetadataOffset} + misc.uGPSInfoMetadataByteCount})
        if (end > header.directoriesEnd) header.directoriesEnd = end;
    // jxrlib lays rows out by the pixel format but decodes by the codestream's own output format
    // and bit depth; where they differ it divides by zero or asserts (the process dies).
    PKPixelInfo info;
    info.pGUIDPixFmt = &format;
    if (PixelFormatLookup(&info, LOOKUP_FORWARD) == WMP_errSuccess) {
        header.outputMatchesPixelFormat =
            info.cfColorFormat == d->WMP.wmiI.cfColorFormat && info.bdBitDepth == d->WMP.wmiI.bdBitDepth;
    }
    // 5 is reserved and has no name; jxrlib accepts it but leaves the channel count unset and
    // writes through a null buffer.
    constexpr int kReservedFormat = 5;
    const COLORFORMAT internal = d->WMP.wmiSCP.cfColorFormat;
    header.internalFormatKnown = internal >= Y_ONLY && internal <= NCOMPONENT && internal != kReservedFormat;
    header.orientation = d->WMP.fOrientationFromContainer ? static_cast<int>(d->WMP.oOrientationFromContainer) : 0;
    U32 size = 0;
    if (d->GetColorContext(d, nullptr, &size) == WMP_errSuccess && size > 0) {
        header.icc.resize(size);
        if (d->GetColorContext(d, header.icc.data(), &size) != WMP_errSuccess) header.icc.clear();
    }
    size = 0;
    if (PKImageDecode_GetXMPMetadata_WMP(d, nullptr, &size) == WMP_errSuccess && size > 0) {
        header.xmp.resize(size);
        if (PKImageDecode_GetXMPMetadata_WMP(d, header.xmp.data(), &size) != WMP_errSuccess) header.xmp.clear();
    }
    return WMP_errSuccess;
}

int jxrDecode(std::span<const std::uint8_t> file, std::uint8_t* dst, std::size_t stride) {
    Session session;
    ERR err = session.open(file);
    if (err != WMP_errSuccess) return err;
    PKImageDecode* d = session.decoder();
    I32 w = 0, h = 0;
    if ((err = storedSize(d, w, h)) != WMP_errSuccess) return err;
    // Pixels come out as stored; the container's transformation is reported, not applied.
    d->WMP.wmiI.oOrientation = O_NONE;
    // The decoding parameters jxrlib leaves to its caller: the stored format's layout, the image
    // with its alpha channel, full resolution, the whole image as region of interest.
    PKPixelInfo info;
    info.pGUIDPixFmt = &d->guidPixFormat;
    if ((err = PixelFormatLookup(&info, LOOKUP_FORWARD)) != WMP_errSuccess) return err;
    // Debian's jxrlib does not free the lookup tables of the extra context it makes for an
    // interleaved alpha channel (192 bytes a decode), nor that context after a failed decode
    // (about 38 KB), and the context is out of our reach; without it the alpha channel decodes
    // as zero.
    d->WMP.wmiSCP.uAlphaMode = (info.grBit & PK_pixfmtHasAlpha) ? 2 : 0;
    d->WMP.wmiI.cfColorFormat = info.cfColorFormat;
    d->WMP.wmiI.bdBitDepth = info.bdBitDepth;
    d->WMP.wmiI.cBitsPerUnit = info.cbitUnit;
    d->WMP.wmiI.cThumbnailWidth = d->WMP.wmiI.cWidth;
    d->WMP.wmiI.cThumbnailHeight = d->WMP.wmiI.cHeight;
    d->WMP.wmiI.bSkipFlexbits = FALSE;
    d->WMP.wmiI.cROILeftX = 0;
    d->WMP.wmiI.cROITopY = 0;
    d->WMP.wmiI.cROIWidth = d->WMP.wmiI.cThumbnailWidth;
    d->WMP.wmiI.cROIHeight = d->WMP.wmiI.cThumbnailHeight;
    const PKRect rect{0, 0, w, h};
    return d->Copy(d, &rect, dst, static_cast<U32>(stride));
}

}  // namespace imaging::codecs
