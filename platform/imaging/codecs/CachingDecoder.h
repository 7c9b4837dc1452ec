#pragma once
// Shared half of every codec: frame lookup, argument checks, and keeping decoded frames so that
// repeated rectangle requests never decode twice. Codecs supply the whole-frame decode.
#include <memory>
#include <optional>
#include <vector>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/Decoder.h"
#include "platform/imaging/codecs/FastRows.h"
#include "platform/runtime/large_buffer.h"

namespace imaging::codecs {

class CachingDecoder : public Decoder {
public:
    const ContainerFacts& container() const override { return m_container; }
    Result<const FrameFacts*> frame(std::uint32_t index) const override;
    Status copyPixels(std::uint32_t frame, const Rect* rect, std::uint32_t stride,
                      std::span<std::uint8_t> buffer) override;
    Status copyPixelsAs(std::uint32_t frame, PixelLayout target, const Rect* rect, std::uint32_t stride,
                        std::span<std::uint8_t> buffer) override;
    bool canDecodeTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeInto(std::uint32_t frame, PixelLayout target, std::uint32_t stride,
                      std::span<std::uint8_t> buffer) override;

    // E_INVALIDARG for a stride below one row, WINCODEC_ERR_INSUFFICIENTBUFFER for a short buffer.
    static Status checkBuffer(std::uint64_t rowBytes, std::uint32_t rows, std::uint64_t stride, std::size_t bufferSize);

protected:
    explicit CachingDecoder(std::shared_ptr<ByteSource> source) : m_source(std::move(source)) {}

    // The whole frame in its native layout, rows stride bytes apart from dst.
    virtual Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) = 0;
    // Layouts other than the native one that a codec can produce while decoding.
    virtual bool decodesTo(std::uint32_t /*frame*/, PixelLayout /*target*/) const { return false; }
    virtual Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride);
    // A frame whose rectangles are asked for in target but is kept in a smaller layout, each
    // copied row expanded into target (a JPEG's three bytes a pixel for 32bppPBGRA tiles): the
    // kept frame is then a quarter smaller. None keeps target itself.
    struct Kept {
        PixelLayout layout;
        FastRow expand;
    };
    virtual std::optional<Kept> keptAs(std::uint32_t /*frame*/, PixelLayout /*target*/) const { return std::nullopt; }

    ByteSource& source() { return *m_source; }
    const ByteSource& source() const { return *m_source; }

    ContainerFacts m_container;
    std::vector<FrameFacts> m_frames;

private:
    struct DecodedFrame {
        std::uint32_t frame = 0;
        PixelLayout layout{};
        Status status;  // a failed decode is remembered rather than repeated
        std::size_t stride = 0;
        std::size_t bytes = 0;
        rt::large_buffer pixels;
    };

    Result<const DecodedFrame*> decoded(std::uint32_t frame, PixelLayout layout);

    std::shared_ptr<ByteSource> m_source;
    std::vector<DecodedFrame> m_cache;
    std::uint64_t m_cacheBytes = 0;
};

}  // namespace imaging::codecs
