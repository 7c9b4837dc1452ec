#include "platform/imaging/codecs/Codecs.h"

#include <array>

#include "platform/imaging/codecs/BmpDecoder.h"
#include "platform/imaging/codecs/DdsDecoder.h"
#include "platform/imaging/codecs/GifDecoder.h"
#include "platform/imaging/codecs/HeifDecoder.h"
#include "platform/imaging/codecs/IcoDecoder.h"
#include "platform/imaging/codecs/JpegDecoder.h"
#include "platform/imaging/codecs/JxrDecoder.h"
#include "platform/imaging/codecs/PngDecoder.h"
#include "platform/imaging/codecs/RawDecoder.h"
#include "platform/imaging/codecs/TiffDecoder.h"
#include "platform/imaging/codecs/WebpDecoder.h"

namespace imaging::codecs {
namespace {

// ICO's signature is the weakest, so it is tried last. Raw formats built on TIFF with a
// signature of their own (CR2) come before TIFF; DNG is handed on by the TIFF codec.
constexpr std::array<CodecEntry, 11> kCodecs{{
    {CodecKind::Png, "png", PngDecoder::sniff, PngDecoder::open},
    {CodecKind::Jpeg, "jpeg", JpegDecoder::sniff, JpegDecoder::open},
    {CodecKind::Gif, "gif", GifDecoder::sniff, GifDecoder::open},
    {CodecKind::Bmp, "bmp", BmpDecoder::sniff, BmpDecoder::open},
    {CodecKind::Raw, "raw", RawDecoder::sniff, RawDecoder::open},
    {CodecKind::Tiff, "tiff", TiffDecoder::sniff, TiffDecoder::open},
    {CodecKind::Webp, "webp", WebpDecoder::sniff, WebpDecoder::open},
    {CodecKind::Heif, "heif", HeifDecoder::sniff, HeifDecoder::open},
    {CodecKind::Wmp, "jpegxr", JxrDecoder::sniff, JxrDecoder::open},
    {CodecKind::Dds, "dds", DdsDecoder::sniff, DdsDecoder::open},
    {CodecKind::Ico, "ico", IcoDecoder::sniff, IcoDecoder::open},
}};

}  // namespace

std::span<const CodecEntry> codecTable() { return kCodecs; }

const CodecEntry* findCodec(CodecKind kind) {
    for (const CodecEntry& c : kCodecs) {
        if (c.kind == kind) return &c;
    }
    return nullptr;
}

const CodecEntry* sniffCodec(std::span<const uint8_t> head) {
    for (const CodecEntry& c : kCodecs) {
        if (c.sniff(head)) return &c;
    }
    return nullptr;
}

Result<std::unique_ptr<Decoder>> openDecoder(std::shared_ptr<ByteSource> source) {
    if (!source) return Status{E_POINTER, "no source"};
    uint8_t head[kSniffBytes] = {};
    const uint64_t start = source->position();
    const size_t n = source->read(head, sizeof head);
    source->seek(start);
    const CodecEntry* codec = sniffCodec({head, n});
    if (!codec) return Status{WINCODEC_ERR_COMPONENTNOTFOUND, "no codec recognises the data"};
    return codec->open(std::move(source));
}

}  // namespace imaging::codecs
