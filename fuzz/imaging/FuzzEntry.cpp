#include "fuzz/imaging/FuzzEntry.h"

#include <memory>
#include <vector>

#include "platform/imaging/codecs/Codecs.h"
#include "platform/imaging/codecs/EmbeddedImages.h"
#include "platform/imaging/codecs/MemoryByteSource.h"
#include "platform/imaging/codecs/TiffDirectory.h"

namespace imaging::fuzz {
namespace {

using namespace imaging::codecs;

// Keeps each input fast and within the fuzzer's memory limit; the caps themselves are tested elsewhere.
constexpr std::uint64_t kMaxDecodeBytes = 8u << 20;
constexpr std::uint32_t kMaxFrames = 8;

volatile std::uint64_t sink;

void exerciseFrame(Decoder& decoder, std::uint32_t index) {
    auto facts = decoder.frame(index);
    if (!facts.isOk()) return;
    const FrameFacts& f = *facts.value();
    if (!f.metadata.exif.empty()) exerciseTiff(f.metadata.exif.data(), f.metadata.exif.size());
    const std::uint64_t stride = rowBytes(f.layout, f.width);
    if (stride * f.height > kMaxDecodeBytes) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * f.height));
    if (!decoder.copyPixels(index, nullptr, static_cast<std::uint32_t>(stride), pixels).isOk()) return;
    // An odd-offset rectangle exercises the sub-byte copies; a second request must come from the cache.
    if (f.width > 1 && f.height > 1) {
        const Rect r{1, 1, std::int32_t(f.width - 1), std::int32_t(f.height - 1)};
        const std::uint64_t rectStride = rowBytes(f.layout, f.width - 1) + 3;
        std::vector<std::uint8_t> part(static_cast<std::size_t>(rectStride * (f.height - 1)));
        (void)decoder.copyPixels(index, &r, static_cast<std::uint32_t>(rectStride), part);
        for (std::uint8_t b : part) sink = sink + b;
    }
    if (decoder.canDecodeTo(index, PixelLayout::BGRA32) && f.layout != PixelLayout::BGRA32) {
        std::vector<std::uint8_t> bgra(std::size_t(f.width) * f.height * 4);
        (void)decoder.decodeInto(index, PixelLayout::BGRA32, f.width * 4, bgra);
    }
}

void exerciseAll(Decoder& d, int depth);

// Previews and thumbnails are decoders of their own.
void exerciseEmbedded(Decoder& d, int depth) {
    auto* e = dynamic_cast<EmbeddedImages*>(&d);
    if (!e || depth > 0) return;
    Result<std::unique_ptr<Decoder>> images[] = {e->preview(), e->thumbnail(), e->frameThumbnail(0)};
    for (auto& image : images) {
        if (image.isOk()) exerciseAll(*image.value(), depth + 1);
    }
}

void exerciseDecoder(CodecKind kind, const std::uint8_t* data, std::size_t size, int depth) {
    const CodecEntry* codec = findCodec(kind);
    auto decoder = codec->open(std::make_shared<MemoryByteSource>(std::span<const std::uint8_t>(data, size)));
    if (!decoder.isOk()) return;
    exerciseAll(*decoder.value(), depth);
}

void exerciseAll(Decoder& d, int depth) {
    exerciseEmbedded(d, depth);
    const std::uint32_t frames = d.container().frameCount;
    for (std::uint32_t i = 0; i < frames && i < kMaxFrames; ++i) {
        exerciseFrame(d, i);
        auto f = d.frame(i);
        if (!f.isOk() || depth > 0) continue;
        if (const auto* jpeg = std::get_if<JpegFacts>(&f.value()->details); jpeg && !jpeg->thumbnail.empty()) {
            exerciseDecoder(CodecKind::Jpeg, jpeg->thumbnail.data(), jpeg->thumbnail.size(), depth + 1);
        }
    }
    (void)d.frame(frames);  // one past the last frame: refused, never read
}

}  // namespace

int exerciseCodec(CodecKind kind, const std::uint8_t* data, std::size_t size) {
    exerciseDecoder(kind, data, size, 0);
    return 0;
}

int exerciseTiff(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);
    auto dir = codecs::TiffDirectory::parse(block);
    if (!dir.isOk()) return 0;
    for (const codecs::TiffIfd& ifd : dir->ifds()) {
        for (const codecs::TiffEntry& e : ifd.entries) {
            for (std::uint32_t i = 0; i < e.count && i < 4; ++i) {
                sink = sink + e.unsignedAt(i).value_or(0) + std::uint64_t(e.signedAt(i).value_or(0)) +
                       std::uint64_t(e.realAt(i).value_or(0) != 0);
            }
            sink = sink + e.text().size();
        }
    }
    if (auto thumb = dir->thumbnail(block)) sink = sink + thumb->size();
    return 0;
}

}  // namespace imaging::fuzz
