/*
 * Answers requests for a reduced frame or a rectangle of it. After the checks, a request for the
 * whole frame is decoded straight into the caller's buffer, while a smaller rectangle makes the
 * frame decode into m_pixels and is copied from there. The kept frame is matched by frame, divisor
 * and layout but not by decoder, so one instance has to serve one decoder.
 */
#include "platform/imaging/codecs/ReducedFrame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {

Status ReducedFrame::copy(CachingDecoder& decoder, std::span<const std::uint32_t> offered, std::uint32_t frame,
                          std::uint32_t divisor, PixelLayout target, const Rect* rect, std::uint32_t stride,
                          std::span<std::uint8_t> buffer, const Decode& decode) {
    auto facts = decoder.frame(frame);
    if (!facts.isOk()) return facts.status();
    if (std::find(offered.begin(), offered.end(), divisor) == offered.end()) {
        return {E_INVALIDARG, "the frame does not decode at 1/" + std::to_string(divisor)};
    }
    // Full size, or a layout the codec does not write (whose error copyPixelsAs gives).
    if (divisor == 1 || !decoder.canDecodeTo(frame, target))
        return decoder.copyPixelsAs(frame, target, rect, stride, buffer);

    const std::uint32_t width = scaledExtent(facts.value()->width, divisor);
    const std::uint32_t height = scaledExtent(facts.value()->height, divisor);
    const Rect r = rect ? *rect : Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    // Negative values are ruled out first, so the conversions to unsigned keep their value and the
    // 64-bit sums cannot wrap.
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || std::uint64_t(r.x) + std::uint64_t(r.width) > width ||
        std::uint64_t(r.y) + std::uint64_t(r.height) > height) {
        return {E_INVALIDARG, "rectangle lies outside the reduced frame"};
    }
    const std::uint64_t outRow = rowBytes(target, static_cast<std::uint32_t>(r.width));
    CODEC_RETURN_IF_FAILED(
        CachingDecoder::checkBuffer(outRow, static_cast<std::uint32_t>(r.height), stride, buffer.size()));
    if (r.width == 0 || r.height == 0) return Status::ok();

    const bool kept = m_pixels && m_frame == frame && m_divisor == divisor && m_layout == target;
    // Here the result is not kept, so a rectangle asked for later still costs one decode.
    if (!kept && std::uint32_t(r.width) == width && std::uint32_t(r.height) == height)
        return decode(divisor, target, buffer.data(), stride);
    if (!kept) {
        // Frees the old frame before the new one is allocated, so the two are not held together.
        // If a step below fails, m_pixels stays empty and the old key cannot match.
        m_pixels = rt::large_buffer();
        const std::uint64_t rowStride = rowBytes(target, width);
        if (rowStride * height > Limits::maxCacheBytes) return {E_OUTOFMEMORY, "reduced frame exceeds the memory cap"};
        rt::large_buffer pixels(static_cast<std::size_t>(rowStride * height));
        if (!pixels) return {E_OUTOFMEMORY, "cannot allocate the reduced frame"};
        CODEC_RETURN_IF_FAILED(decode(divisor, target, pixels.data(), static_cast<std::size_t>(rowStride)));
        m_frame = frame;
        m_divisor = divisor;
        m_layout = target;
        m_stride = static_cast<std::size_t>(rowStride);
        m_pixels = std::move(pixels);
    }
    // With 4 bytes a pixel, a rectangle starting at x = 10 begins 40 bytes into the kept row.
    const std::size_t offset =
        static_cast<std::size_t>(rowBytes(target, static_cast<std::uint32_t>(r.x)));  // layouts are whole bytes
    for (std::int32_t row = 0; row < r.height; ++row) {
        std::memcpy(buffer.data() + std::size_t(row) * stride,
                    m_pixels.data() + (std::size_t(r.y) + std::size_t(row)) * m_stride + offset,
                    static_cast<std::size_t>(outRow));
    }
    return Status::ok();
}

}  // namespace imaging::codecs
