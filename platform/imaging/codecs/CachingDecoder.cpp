/*
 * Serves rectangles and whole frames from codecs that decode a frame at a time. A rectangle
 * request is checked in copyPixelsAs, then keptFrame gets the pixels from decoded, by cache hit or
 * fresh decode, and wraps them in a KeptPixels that does the copying. decodeInto lets the codec
 * write straight into the caller's buffer unless a good copy is already kept. m_cache and
 * m_cacheBytes change together in decoded without a lock, so calls on one decoder must not
 * overlap; a KeptPixels touches neither.
 */
#include "platform/imaging/codecs/CachingDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/codecs/Limits.h"
#include "platform/threading/processor_count.h"

namespace imaging::codecs {
namespace {

// Copies bitCount bits starting bitOffset bits into src, MSB first, to the start of dst.
void copyBits(const std::uint8_t* src, std::uint64_t bitOffset, std::uint8_t* dst, std::uint64_t bitCount) {
    const std::uint8_t* s = src + bitOffset / 8;
    const unsigned shift = static_cast<unsigned>(bitOffset % 8);
    const std::uint64_t bytes = (bitCount + 7) / 8;
    // Source bytes the run really spans, so the last step does not read past them. Ten bits from
    // offset 3 give bytes = 2 and srcBytes = (3 + 10 + 7) / 8 = 2: the second output byte takes
    // zeros for its low bits instead of reading s[2].
    const std::uint64_t srcBytes = (bitOffset % 8 + bitCount + 7) / 8;
    for (std::uint64_t i = 0; i < bytes; ++i) {
        const unsigned hi = s[i];
        const unsigned lo = i + 1 < srcBytes ? s[i + 1] : 0;
        dst[i] = static_cast<std::uint8_t>((hi << shift) | (lo >> (8 - shift)));
    }
}

// The first touch of a frame's fresh pages can cost more than decoding into them (the system
// zeroes them, and on a virtual machine the host may have to back them first), and a decoder
// writes its rows on one thread. Touched first on the cores the process may use, the pages are
// in place when the rows come. Below a few megabytes, or on one core, it is not worth threads.
void faultInOnAllCores(std::uint8_t* data, std::size_t size) {
    // Work is handed out in 2 MiB chunks and starts at 8 MiB. A 20 MiB buffer makes 10 chunks, so
    // at most 10 threads run, however many cores there are.
    constexpr std::size_t kChunk = std::size_t{2} << 20, kPage = 4096, kFrom = 4 * kChunk;
    constexpr unsigned kMaxThreads = 16;
    if (size < kFrom) return;
    const std::size_t chunks = (size + kChunk - 1) / kChunk;
    const unsigned threads = unsigned(std::min<std::size_t>({rt::processor_count(), chunks, kMaxThreads}));
    if (threads < 2) return;
    std::atomic<std::size_t> next{0};
    // Writes zeros, so this must run before the decode; afterwards it would damage pixels. Relaxed
    // order is enough because the counter only has to give out each chunk once, and the joins
    // below order the writes before the decoder's.
    auto touch = [&] {
        for (std::size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            for (std::size_t at = c * kChunk; at < std::min(size, (c + 1) * kChunk); at += kPage)
                reinterpret_cast<volatile std::uint8_t*>(data)[at] = 0;  // zero already: only the page is wanted
    };
    std::vector<std::thread> helpers;
    try {
        // Starts at 1 because the calling thread is a worker too. If a thread cannot be started,
        // those already running and the caller share the remaining chunks.
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(touch);
    } catch (...) {  // NOLINT(bugprone-empty-catch): fewer helpers, the same pages
    }
    touch();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

Result<const FrameFacts*> CachingDecoder::frame(std::uint32_t index) const {
    if (index >= m_frames.size()) {
        return Status{WINCODEC_ERR_FRAMEMISSING, "frame " + std::to_string(index) + " does not exist"};
    }
    // Points into m_frames, so it holds only while that vector is left unchanged.
    return &m_frames[index];
}

Status CachingDecoder::checkBuffer(std::uint64_t rowBytes, std::uint32_t rows, std::uint64_t stride,
                                   std::size_t bufferSize) {
    // Also keeps rows - 1 below from wrapping.
    if (rows == 0) return Status::ok();
    if (stride < rowBytes) return {E_INVALIDARG, "stride is shorter than a row"};
    // The last row needs only its own bytes, not a full stride: 3 rows of 10 bytes at stride 12
    // need 12 * 2 + 10 = 34, not 36.
    if (stride * (rows - 1) + rowBytes > bufferSize) {
        return {WINCODEC_ERR_INSUFFICIENTBUFFER, "buffer is too small for the requested rows"};
    }
    return Status::ok();
}

// Also called with a null dst and zero stride to produce the error for a layout canDecodeTo
// refuses, so an override must reject such a layout before it writes.
Status CachingDecoder::decodeConverted(std::uint32_t, PixelLayout target, std::uint8_t*, std::size_t) {
    return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "cannot decode to " + std::string(wicName(target))};
}

bool CachingDecoder::canDecodeTo(std::uint32_t frame, PixelLayout target) const {
    return frame < m_frames.size() && (m_frames[frame].layout == target || decodesTo(frame, target));
}

Status CachingDecoder::decodeCompact(std::uint32_t, const CompactForm&, std::uint8_t*) {
    return {E_NOTIMPL, "no compact form"};
}

// The entry may be a remembered failure, so the caller has to look at its status. The pointer is
// good only until the cache is next cleared.
const CachingDecoder::DecodedFrame* CachingDecoder::findKept(std::uint32_t frame, PixelLayout layout) const {
    for (const auto& entry : m_cache) {
        if (entry->frame == frame && entry->layout == layout) return entry.get();
    }
    return nullptr;
}

Result<std::shared_ptr<const CachingDecoder::DecodedFrame>> CachingDecoder::decoded(std::uint32_t frame,
                                                                                    PixelLayout target,
                                                                                    const std::optional<Kept>& kept) {
    const CompactForm* compact = kept ? kept->compact.get() : nullptr;
    // The cache key is the layout actually kept, not the one asked for, so two targets expanded
    // from the same kept layout share one decode.
    const PixelLayout layout = keptLayout(kept, target);
    for (const auto& entry : m_cache) {
        if (entry->frame != frame || entry->layout != layout) continue;
        if (!entry->status.isOk()) return entry->status;
        return entry;
    }
    const FrameFacts& facts = m_frames[frame];
    const std::uint64_t stride = compact ? 0 : rowBytes(layout, facts.width);
    const std::uint64_t bytes = compact ? compact->bytes() : stride * facts.height;
    // This failure and a failed allocation return before an entry is stored, so a later request
    // tries again; a failed decode is stored.
    if (bytes > Limits::maxCacheBytes) return Status{E_OUTOFMEMORY, "decoded frame exceeds the memory cap"};
    // The whole cache goes, not just the oldest entry. m_cacheBytes counts only what m_cache
    // holds, so frames still held by a KeptPixels fall outside the cap.
    if (m_cacheBytes + bytes > Limits::maxCacheBytes) {
        m_cache.clear();  // rectangles still being copied hold theirs until they finish
        m_cacheBytes = 0;
    }
    auto entry = std::make_shared<DecodedFrame>();
    entry->frame = frame;
    entry->layout = layout;
    entry->stride = static_cast<std::size_t>(stride);
    entry->pixels = rt::large_buffer(static_cast<std::size_t>(bytes));
    if (!entry->pixels) return Status{E_OUTOFMEMORY, "cannot allocate the decoded frame"};
    faultInOnAllCores(entry->pixels.data(), entry->pixels.size());
    entry->bytes = static_cast<std::size_t>(bytes);
    // The compact form is tested first because its layout is Unknown and its stride 0, which the
    // other two decodes could not use.
    entry->status = compact                  ? decodeCompact(frame, *compact, entry->pixels.data())
                    : layout == facts.layout ? decodeNative(frame, entry->pixels.data(), entry->stride)
                                             : decodeConverted(frame, layout, entry->pixels.data(), entry->stride);
    if (!entry->status.isOk()) {
        // The entry stays as a marker of the failure but gives up its memory and counts for
        // nothing against the cap.
        entry->pixels = rt::large_buffer();
        entry->bytes = 0;
    }
    m_cacheBytes += entry->bytes;
    m_cache.push_back(entry);
    if (!entry->status.isOk()) return entry->status;
    return std::shared_ptr<const DecodedFrame>(std::move(entry));
}

// Rectangles of one kept frame in one layout; everything it reads is its own or never changes.
class CachingDecoder::KeptPixels final : public KeptFrame {
public:
    KeptPixels(std::shared_ptr<const DecodedFrame> pixels, std::optional<Kept> kept, PixelLayout target,
               std::uint32_t width, std::uint32_t height)
        : m_pixels(std::move(pixels)), m_kept(std::move(kept)), m_target(target), m_width(width), m_height(height) {}

    Status copy(const Rect& r, std::uint32_t stride, std::span<std::uint8_t> buffer) const override {
        // Runs before the empty test, so bad arguments fail even when there is nothing to copy.
        CODEC_RETURN_IF_FAILED(checkRect(m_width, m_height, m_target, r, stride, buffer.size()));
        if (r.width == 0 || r.height == 0) return Status::ok();
        const DecodedFrame& d = *m_pixels;
        if (m_kept && m_kept->compact) {
            m_kept->compact->copy(d.pixels.data(), m_target, r, buffer.data(), stride);
            return Status::ok();
        }
        const std::uint32_t bpp = bitsPerPixel(m_target);
        const std::uint64_t outRow = rowBytes(m_target, static_cast<std::uint32_t>(r.width));
        const std::uint64_t bitOffset = std::uint64_t(r.x) * bpp;
        // The row width up to x serves as the byte offset of column x, which needs a kept layout
        // of whole bytes per pixel: x = 5 at three bytes starts at byte 15.
        const std::size_t keptOffset =
            m_kept ? static_cast<std::size_t>(rowBytes(m_kept->layout, std::uint32_t(r.x))) : 0;
        for (std::int32_t row = 0; row < r.height; ++row) {
            const std::uint8_t* src = d.pixels.data() + (std::size_t(r.y) + std::size_t(row)) * d.stride;
            std::uint8_t* dst = buffer.data() + std::size_t(row) * stride;
            if (m_kept) {
                // Kept rows can be narrower than target rows, so the source steps by d.stride and
                // the output by the caller's stride.
                m_kept->expand(src + keptOffset, std::uint32_t(r.width), dst);
            } else if (bitOffset % 8 == 0) {
                // A start on a byte boundary is a plain copy. At 4 bits a pixel, x = 2 gives bit 8
                // and comes here, while x = 3 gives bit 12 and must be shifted by copyBits.
                std::memcpy(dst, src + bitOffset / 8, static_cast<std::size_t>(outRow));
            } else {
                copyBits(src, bitOffset, dst, std::uint64_t(r.width) * bpp);
            }
        }
        return Status::ok();
    }

    // E_INVALIDARG for a rectangle outside the frame, then the buffer's checks.
    static Status checkRect(std::uint32_t width, std::uint32_t height, PixelLayout target, const Rect& r,
                            std::uint64_t stride, std::size_t bufferSize) {
        // Negative values are refused before the unsigned casts: x = -10 with width 10 would
        // otherwise wrap to a sum of 0 and pass. The 64-bit sums cannot overflow for the rest.
        if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || std::uint64_t(r.x) + std::uint64_t(r.width) > width ||
            std::uint64_t(r.y) + std::uint64_t(r.height) > height) {
            return {E_INVALIDARG, "rectangle lies outside the frame"};
        }
        return checkBuffer(rowBytes(target, static_cast<std::uint32_t>(r.width)), static_cast<std::uint32_t>(r.height),
                           stride, bufferSize);
    }

private:
    // Shared ownership keeps the pixels alive after the decoder clears its cache.
    std::shared_ptr<const DecodedFrame> m_pixels;
    std::optional<Kept> m_kept;
    PixelLayout m_target;
    std::uint32_t m_width, m_height;
};

Result<std::shared_ptr<const Decoder::KeptFrame>> CachingDecoder::keptFrame(std::uint32_t frame, PixelLayout target) {
    auto facts = this->frame(frame);
    if (!facts.isOk()) return facts.status();
    if (!canDecodeTo(frame, target)) return decodeConverted(frame, target, nullptr, 0);
    auto kept = keptAs(frame, target);
    // Must come before kept is moved into the KeptPixels below.
    auto pixels = decoded(frame, target, kept);
    if (!pixels.isOk()) return pixels.status();
    return std::shared_ptr<const KeptFrame>(std::make_shared<KeptPixels>(
        std::move(pixels).value(), std::move(kept), target, facts.value()->width, facts.value()->height));
}

Status CachingDecoder::copyPixels(std::uint32_t frame, const Rect* rect, std::uint32_t stride,
                                  std::span<std::uint8_t> buffer) {
    auto facts = this->frame(frame);
    if (!facts.isOk()) return facts.status();
    return copyPixelsAs(frame, facts.value()->layout, rect, stride, buffer);
}

Status CachingDecoder::copyPixelsAs(std::uint32_t frame, PixelLayout target, const Rect* rect, std::uint32_t stride,
                                    std::span<std::uint8_t> buffer) {
    auto facts = this->frame(frame);
    if (!facts.isOk()) return facts.status();
    const FrameFacts& f = *facts.value();
    if (!canDecodeTo(frame, target)) return decodeConverted(frame, target, nullptr, 0);
    const Rect r = rect ? *rect : Rect{0, 0, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height)};
    // Checked before anything is decoded for it.
    CODEC_RETURN_IF_FAILED(KeptPixels::checkRect(f.width, f.height, target, r, stride, buffer.size()));
    // Returns before keptFrame, so an empty rectangle does not cause a decode.
    if (r.width == 0 || r.height == 0) return Status::ok();
    auto kept = keptFrame(frame, target);
    if (!kept.isOk()) return kept.status();
    return kept.value()->copy(r, stride, buffer);
}

Status CachingDecoder::decodeInto(std::uint32_t frame, PixelLayout target, std::uint32_t stride,
                                  std::span<std::uint8_t> buffer) {
    auto facts = this->frame(frame);
    if (!facts.isOk()) return facts.status();
    const FrameFacts& f = *facts.value();
    if (!canDecodeTo(frame, target)) return decodeConverted(frame, target, nullptr, 0);
    // The codec writes directly into this buffer below, so its size has to be settled first.
    CODEC_RETURN_IF_FAILED(checkBuffer(rowBytes(target, f.width), f.height, stride, buffer.size()));
    const auto kept = keptAs(frame, target);
    // Only a good entry is used; after a remembered failure the decode is tried again. What is
    // decoded below is not added to the cache.
    if (const DecodedFrame* entry = findKept(frame, keptLayout(kept, target)); entry && entry->status.isOk()) {
        return copyPixelsAs(frame, target, nullptr, stride, buffer);
    }
    if (target != f.layout) return decodeConverted(frame, target, buffer.data(), stride);
    return decodeNative(frame, buffer.data(), stride);
}

}  // namespace imaging::codecs
