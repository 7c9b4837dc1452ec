/*
 * Opens a bitmap file as a one-frame decoder: the 14-byte file header is checked, DibImage parses
 * what follows, and its facts fill the single FrameFacts entry. The parsed DibImage stays in
 * m_dib, which decodeNative later uses to write the rows.
 */
#include "platform/imaging/codecs/BmpDecoder.h"

#include "platform/imaging/codecs/Bytes.h"

namespace imaging::codecs {

bool BmpDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

Result<std::unique_ptr<Decoder>> BmpDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<BmpDecoder> decoder(new BmpDecoder(std::move(source)));
    std::uint8_t fileHeader[14];
    if (!decoder->source().readAt(0, fileHeader, sizeof fileHeader) || !sniff(fileHeader)) {
        return Status{WINCODEC_ERR_BADHEADER, "not a BMP file"};
    }
    // The DIB header starts right after these 14 bytes; bytes 10 to 13 hold the little-endian
    // offset of the pixel data.
    auto dib = DibImage::parse(decoder->source(), sizeof fileHeader, le32(fileHeader + 10), false);
    if (!dib.isOk()) return dib.status();
    FrameFacts facts;
    facts.width = dib->width();
    facts.height = dib->height();
    facts.layout = dib->layout();
    facts.palette = dib->palette();
    facts.dpiX = dib->dpiX();
    facts.dpiY = dib->dpiY();
    facts.metadata.icc = dib->icc();
    facts.details = dib->facts();
    // Moved last, since the facts above are read from it.
    decoder->m_dib = std::move(dib).value();
    decoder->m_container.codec = CodecKind::Bmp;
    decoder->m_container.frameCount = 1;
    decoder->m_frames.push_back(std::move(facts));
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status BmpDecoder::decodeNative(std::uint32_t, std::uint8_t* dst, std::size_t stride) {
    return m_dib->decode(source(), dst, stride);
}

}  // namespace imaging::codecs
