#include "platform/imaging/encoders/JxrWriteShim.h"

#include <cstring>
#include <new>

#include <JXRGlue.h>

namespace imaging::encoders {
namespace {

// A WMPStream over a growing buffer: jxrlib writes, seeks back to patch offsets, and reads back
// its own planar alpha.
struct BufferStream {
    WMPStream stream{};  // first, so jxrlib's pointer is the object's
    std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t position = 0;
};

BufferStream& bufferOf(WMPStream* s) { return *reinterpret_cast<BufferStream*>(s); }

ERR onClose(WMPStream**) { return WMP_errSuccess; }  // owned by jxrEncode
Bool onEos(WMPStream* s) { return bufferOf(s).position >= bufferOf(s).bytes->size(); }

ERR onRead(WMPStream* s, void* out, size_t size) {
    BufferStream& b = bufferOf(s);
    if (b.position > b.bytes->size() || size > b.bytes->size() - b.position) return WMP_errFileIO;
    std::memcpy(out, b.bytes->data() + b.position, size);
    b.position += size;
    return WMP_errSuccess;
}

ERR onWrite(WMPStream* s, const void* data, size_t size) {
    BufferStream& b = bufferOf(s);
    try {
        if (b.position + size > b.bytes->size()) b.bytes->resize(b.position + size);
    } catch (const std::bad_alloc&) {
        return WMP_errOutOfMemory;
    }
    if (size) std::memcpy(b.bytes->data() + b.position, data, size);
    b.position += size;
    return WMP_errSuccess;
}

ERR onSetPos(WMPStream* s, size_t position) {
    bufferOf(s).position = position;
    return WMP_errSuccess;
}

ERR onGetPos(WMPStream* s, size_t* position) {
    *position = bufferOf(s).position;
    return WMP_errSuccess;
}

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

// jxrlib writes the planar alpha's byte count as the whole file's size (its own decoder does not
// look), so the count would run past the end; it is set to what follows the alpha's offset.
void fixAlphaByteCount(std::vector<std::uint8_t>& file) {
    constexpr std::uint16_t kAlphaOffset = 0xBCC2, kAlphaByteCount = 0xBCC3;
    if (file.size() < 8) return;
    const std::uint64_t ifd = le32(file.data() + 4);
    if (ifd + 2 > file.size()) return;
    const std::uint32_t entries = file[ifd] | file[ifd + 1] << 8;
    if (ifd + 2 + std::uint64_t{entries} * 12 > file.size()) return;
    std::uint8_t* first = file.data() + ifd + 2;
    std::uint8_t* count = nullptr;
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint8_t* e = first + i * 12;
        const std::uint16_t tag = static_cast<std::uint16_t>(e[0] | e[1] << 8);
        if (tag == kAlphaOffset) offset = le32(e + 8);
        if (tag == kAlphaByteCount) count = e + 8;
    }
    if (!count || offset == 0 || offset > file.size() || offset + le32(count) <= file.size()) return;
    const std::uint32_t size = static_cast<std::uint32_t>(file.size() - offset);
    for (int b = 0; b < 4; ++b) count[b] = static_cast<std::uint8_t>(size >> (8 * b));
}

class Session {
public:
    ~Session() {
        if (m_encoder) m_encoder->Release(&m_encoder);
    }
    PKImageEncode*& encoder() { return m_encoder; }

private:
    PKImageEncode* m_encoder = nullptr;
};

}  // namespace

int jxrEncode(const JxrEncodeSettings& settings, const std::uint8_t* pixels, std::size_t stride,
              std::vector<std::uint8_t>& out) {
    BufferStream buffer;
    buffer.bytes = &out;
    buffer.stream.Close = onClose;
    buffer.stream.EOS = onEos;
    buffer.stream.Read = onRead;
    buffer.stream.Write = onWrite;
    buffer.stream.SetPos = onSetPos;
    buffer.stream.GetPos = onGetPos;

    CWMIStrCodecParam params{};
    params.cfColorFormat = settings.gray ? Y_ONLY : settings.cmyk ? CMYK : YUV_444;
    params.bdBitDepth = BD_LONG;
    params.bfBitstreamFormat = FREQUENCY;
    params.bProgressiveMode = TRUE;
    params.olOverlap = static_cast<OVERLAP>(settings.overlap);
    params.sbSubband = SB_ALL;
    params.uiDefaultQPIndex = settings.quantization;
    params.uiDefaultQPIndexAlpha = settings.quantization;
    params.uAlphaMode = settings.alpha ? 2 : 0;  // planar alpha
    // Floats keep 16 of their 23 mantissa bits: jxrlib's default of none rounds them to powers of
    // two, and its coefficients outgrow the range it asserts on, which would end the process, from
    // 18 bits for flat planes of large values whose colours differ (lossless, no overlap filter)
    // and from 21 for any bits at random; 16 leaves a bit to spare.
    if (settings.float32) params.nLenMantissaOrShift = 16;

    Session session;
    ERR err = PKImageEncode_Create_WMP(&session.encoder());
    if (err != WMP_errSuccess) return err;
    PKImageEncode* e = session.encoder();
    PKPixelFormatGUID format;
    std::memcpy(&format, settings.pixelFormat.data(), sizeof format);
    if ((err = e->Initialize(e, &buffer.stream, &params, sizeof params)) != WMP_errSuccess) return err;
    if ((err = e->SetPixelFormat(e, format)) != WMP_errSuccess) return err;
    if ((err = e->SetSize(e, static_cast<I32>(settings.width), static_cast<I32>(settings.height))) != WMP_errSuccess)
        return err;
    if ((err = e->SetResolution(e, settings.dpiX, settings.dpiY)) != WMP_errSuccess) return err;
    if (!settings.icc.empty() &&
        (err = e->SetColorContext(e, settings.icc.data(), static_cast<U32>(settings.icc.size()))) != WMP_errSuccess)
        return err;
    if (!settings.xmp.empty() && (err = PKImageEncode_SetXMPMetadata_WMP(
                                      e, settings.xmp.data(), static_cast<U32>(settings.xmp.size()))) != WMP_errSuccess)
        return err;
    if (!settings.exif.empty() &&
        (err = PKImageEncode_SetEXIFMetadata_WMP(e, settings.exif.data(), static_cast<U32>(settings.exif.size()))) !=
            WMP_errSuccess)
        return err;
    if (!settings.gps.empty() && (err = PKImageEncode_SetGPSInfoMetadata_WMP(
                                      e, settings.gps.data(), static_cast<U32>(settings.gps.size()))) != WMP_errSuccess)
        return err;
    // jxrlib reads the rows through a non-const pointer only.
    err = e->WritePixels(e, settings.height, const_cast<std::uint8_t*>(pixels), static_cast<U32>(stride));
    if (err != WMP_errSuccess) return err;
    e->Release(&session.encoder());  // writes the rest of the container
    fixAlphaByteCount(out);
    return WMP_errSuccess;
}

}  // namespace imaging::encoders
