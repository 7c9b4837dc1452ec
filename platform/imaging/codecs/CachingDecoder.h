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
    Result<std::shared_ptr<const KeptFrame>> keptFrame(std::uint32_t frame, PixelLayout target) override;

    // E_INVALIDARG for a stride below one row, WINCODEC_ERR_INSUFFICIENTBUFFER for a short buffer.
    static Status checkBuffer(std::uint64_t rowBytes, std::uint32_t rows, std::uint64_t stride, std::size_t bufferSize);

    // Bytes of the decoded frames kept for rectangle requests.
    std::uint64_t keptBytes() const { return m_cacheBytes; }

    // A codec's own compact form of a frame (a JPEG's subsampled YCbCr planes): its size, and how a
    // rectangle of it becomes target. Immutable, so rectangles may be made on any thread.
    class CompactForm {
    public:
        virtual ~CompactForm() = default;
        virtual std::uint64_t bytes() const = 0;
        virtual void copy(const std::uint8_t* kept, PixelLayout target, const Rect& rect, std::uint8_t* dst,
                          std::size_t stride) const = 0;
    };

protected:
    explicit CachingDecoder(std::shared_ptr<ByteSource> source) : m_source(std::move(source)) {}

    // The whole frame in its native layout, rows stride bytes apart from dst.
    virtual Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) = 0;
    // Layouts other than the native one that a codec can produce while decoding.
    virtual bool decodesTo(std::uint32_t /*frame*/, PixelLayout /*target*/) const { return false; }
    virtual Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride);
    // A frame whose rectangles are asked for in target but is kept in a smaller layout, each
    // copied row expanded into target (a JPEG's three bytes a pixel for 32bppPBGRA tiles): the
    // kept frame is then a quarter smaller. Or kept in the codec's compact form, which
    // decodeCompact writes and which makes each rectangle itself. None keeps target itself.
    struct Kept {
        PixelLayout layout = PixelLayout::Unknown;
        FastRow expand = nullptr;
        std::shared_ptr<const CompactForm> compact;  // in place of layout and expand
    };
    virtual std::optional<Kept> keptAs(std::uint32_t /*frame*/, PixelLayout /*target*/) const { return std::nullopt; }
    // The whole frame in the compact form keptAs gave, into dst of its bytes().
    virtual Status decodeCompact(std::uint32_t frame, const CompactForm& form, std::uint8_t* dst);

    ByteSource& source() { return *m_source; }
    const ByteSource& source() const { return *m_source; }

    ContainerFacts m_container;
    std::vector<FrameFacts> m_frames;

private:
    struct DecodedFrame {
        std::uint32_t frame = 0;
        PixelLayout layout{};  // Unknown for a compact form
        Status status;         // a failed decode is remembered rather than repeated
        std::size_t stride = 0;
        std::size_t bytes = 0;
        rt::large_buffer pixels;
    };

    class KeptPixels;

    // The frame kept as kept says for target: in its layout, its compact form, or target itself.
    Result<std::shared_ptr<const DecodedFrame>> decoded(std::uint32_t frame, PixelLayout target,
                                                        const std::optional<Kept>& kept);
    const DecodedFrame* findKept(std::uint32_t frame, PixelLayout layout) const;
    static PixelLayout keptLayout(const std::optional<Kept>& kept, PixelLayout target) {
        return kept ? (kept->compact ? PixelLayout::Unknown : kept->layout) : target;
    }

    std::shared_ptr<ByteSource> m_source;
    std::vector<std::shared_ptr<const DecodedFrame>> m_cache;  // shared with the rectangles being copied
    std::uint64_t m_cacheBytes = 0;
};

}  // namespace imaging::codecs
