#pragma once
// The contract every codec meets. Opening parses headers only; pixels are decoded on first demand.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/imaging/codecs/ContainerFacts.h"
#include "platform/imaging/codecs/FrameFacts.h"
#include "platform/imaging/codecs/Result.h"

namespace imaging::codecs {

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual const ContainerFacts& container() const = 0;
    // WINCODEC_ERR_FRAMEMISSING past the last frame.
    virtual Result<const FrameFacts*> frame(std::uint32_t index) const = 0;

    // Rows of rect (null: the whole frame) in the frame's native layout, stride bytes apart.
    // The frame is decoded once and kept, so later rectangles are plain copies.
    virtual Status copyPixels(std::uint32_t frame, const Rect* rect, std::uint32_t stride,
                              std::span<std::uint8_t> buffer) = 0;
    // The same in a layout canDecodeTo accepts, from the frame decoded once straight into it and
    // kept: tiles of a converted frame cost a copy each, not a conversion.
    virtual Status copyPixelsAs(std::uint32_t frame, PixelLayout target, const Rect* rect, std::uint32_t stride,
                                std::span<std::uint8_t> buffer) = 0;

    // A frame decoded once and kept for rectangles in one layout, what copyPixelsAs copies from.
    // It never changes while held, so a caller that serialises its calls into the decoder can
    // copy rectangles from it outside its lock, on many threads at once.
    class KeptFrame {
    public:
        virtual ~KeptFrame() = default;
        // E_INVALIDARG for a rectangle outside the frame, as copyPixelsAs.
        virtual Status copy(const Rect& rect, std::uint32_t stride, std::span<std::uint8_t> buffer) const = 0;
    };
    // The kept frame for target, a layout canDecodeTo accepts, decoding it on first demand.
    virtual Result<std::shared_ptr<const KeptFrame>> keptFrame(std::uint32_t frame, PixelLayout target) = 0;

    // Whole frame decoded straight into the caller's rows in target, keeping nothing: the fast
    // path for callers that want the full image once. The native layout is always accepted.
    virtual bool canDecodeTo(std::uint32_t frame, PixelLayout target) const = 0;
    virtual Status decodeInto(std::uint32_t frame, PixelLayout target, std::uint32_t stride,
                              std::span<std::uint8_t> buffer) = 0;
};

}  // namespace imaging::codecs
