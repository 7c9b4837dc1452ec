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
    // jxrlib reads the rows through a non-const pointer only.
    return e->WritePixels(e, settings.height, const_cast<std::uint8_t*>(pixels), static_cast<U32>(stride));
}

}  // namespace imaging::encoders
