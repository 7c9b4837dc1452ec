// The filters and their sums vectorise only under the dynamic cost model (-O2 keeps the very cheap one).
#pragma GCC optimize("vect-cost-model=dynamic")
#include "platform/imaging/encoders/PngRowCompressor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include <png.h>
#include <zlib.h>

#include "platform/imaging/encoders/EncoderTasks.h"

namespace imaging::encoders {
namespace {

// libpng's level and memory: level 4 is the last before zlib's long match chains, and on
// photographs writes files as small as level 6 in a third of the time.
constexpr int kLevel = 4;
constexpr int kMemLevel = 8;
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMaxFeed = std::size_t{1} << 30;
// Chunks of at most a few hundred KB keep the memory of the chunks in flight small, and their
// sync flushes and fresh Huffman tables cost a few bytes in a hundred thousand.
constexpr std::size_t kMinChunkBytes = 256 * 1024;
constexpr std::size_t kMaxChunkBytes = 512 * 1024;

// The heuristic's weight of a filtered byte: its distance from zero taken as signed.
inline std::uint8_t cost(std::uint8_t v) { return std::min(v, std::uint8_t(-v)); }

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Each filter's sum over a row in one pass that writes nothing; the winner is written after.
// (libpng writes every candidate and stops a sum once it loses; the choice is the same.)
struct FilterSums {
    std::size_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
};

FilterSums filterSums(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    FilterSums s;
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        const std::uint8_t x = row[i], b = prev[i];
        s.none += cost(x), s.sub += cost(x), s.up += cost(std::uint8_t(x - b)),
            s.avg += cost(std::uint8_t(x - (b >> 1)));
        s.paeth += cost(std::uint8_t(x - b));
    }
    // 32-bit partial sums over blocks that cannot overflow them keep the loop in narrow lanes.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    for (std::size_t from = head; from < n; from += kBlock) {
        const std::size_t to = std::min(n, from + kBlock);
        std::uint32_t sn = 0, ss = 0, su = 0, sa = 0, sp = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint8_t x = row[i], a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            sn += cost(x);
            ss += cost(std::uint8_t(x - a));
            su += cost(std::uint8_t(x - b));
            sa += cost(std::uint8_t(x - ((a + b) >> 1)));
            sp += cost(std::uint8_t(x - paeth(a, b, c)));
        }
        s.none += sn, s.sub += ss, s.up += su, s.avg += sa, s.paeth += sp;
    }
    return s;
}

// Writes the filter byte and the row under one filter: predict(a, b, c) from the left, upper
// and upper-left bytes, zero off the image's left edge.
template <typename Predict>
void applyFilter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                 std::uint8_t* out, Predict predict) {
    out[0] = type;
    std::uint8_t* d = out + 1;
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) d[i] = std::uint8_t(row[i] - predict(0, prev[i], 0));
    for (std::size_t i = head; i < n; ++i) d[i] = std::uint8_t(row[i] - predict(row[i - bpp], prev[i], prev[i - bpp]));
}

void filterAs(int filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
              std::uint8_t* out) {
    switch (filter) {
        case PNG_FILTER_SUB:
            return applyFilter(PNG_FILTER_VALUE_SUB, row, prev, n, bpp, out, [](int a, int, int) { return a; });
        case PNG_FILTER_UP:
            return applyFilter(PNG_FILTER_VALUE_UP, row, prev, n, bpp, out, [](int, int b, int) { return b; });
        case PNG_FILTER_AVG:
            return applyFilter(PNG_FILTER_VALUE_AVG, row, prev, n, bpp, out,
                               [](int a, int b, int) { return (a + b) >> 1; });
        case PNG_FILTER_PAETH: return applyFilter(PNG_FILTER_VALUE_PAETH, row, prev, n, bpp, out, paeth);
        default: out[0] = PNG_FILTER_VALUE_NONE; std::memcpy(out + 1, row, n);
    }
}

const std::uint8_t* toPngOrder(PngRowOrder order, const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
    switch (order) {
        case PngRowOrder::AsIs: return src;
        case PngRowOrder::SwapRB24:
            for (std::size_t i = 0; i + 2 < n; i += 3)
                dst[i] = src[i + 2], dst[i + 1] = src[i + 1], dst[i + 2] = src[i];
            return dst;
        case PngRowOrder::SwapRB32:
            for (std::size_t i = 0; i + 3 < n; i += 4)
                dst[i] = src[i + 2], dst[i + 1] = src[i + 1], dst[i + 2] = src[i], dst[i + 3] = src[i + 3];
            return dst;
        case PngRowOrder::Swap16:
            for (std::size_t i = 0; i + 1 < n; i += 2) dst[i] = src[i + 1], dst[i + 1] = src[i];
            return dst;
    }
    return src;
}

struct StreamBroken {};

struct DeflateEnd {
    z_stream* z;
    ~DeflateEnd() { deflateEnd(z); }
};

}  // namespace

void FilterPngRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned pixelBytes, int filters,
                  std::uint8_t* out) {
    int chosen = filters;
    if (filters & (filters - 1)) {
        // Tried in libpng's order; a later filter must do strictly better.
        const FilterSums sums = filterSums(row, prev, n, pixelBytes);
        const std::pair<int, std::size_t> candidates[] = {{PNG_FILTER_NONE, sums.none},
                                                          {PNG_FILTER_SUB, sums.sub},
                                                          {PNG_FILTER_UP, sums.up},
                                                          {PNG_FILTER_AVG, sums.avg},
                                                          {PNG_FILTER_PAETH, sums.paeth}};
        std::size_t least = SIZE_MAX;
        for (const auto& [filter, sum] : candidates)
            if ((filters & filter) && sum < least) least = sum, chosen = filter;
    }
    filterAs(chosen, row, prev, n, pixelBytes, out);
}

struct PngRowCompressor::Chunk {
    std::uint32_t firstRow = 0;  // of raw: the rows before start are context only
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<std::uint8_t> raw;  // rows [firstRow, end) as they came
    std::vector<std::uint8_t> out;  // two bytes kept in front for the stream's header
    std::size_t outSize = 0;        // after those two bytes
    std::uint32_t adler = 1;
    std::size_t length = 0;
    HRESULT hr = S_OK;
    std::atomic<bool> done{false};
    EncoderTasks work;  // its compression, waited for before the chunk goes
};

namespace {

// Filters and deflates one chunk; its rows before start only prime the dictionary.
void compressChunk(const PngRowLayout& layout, std::uint32_t dictionaryRows, PngRowCompressor::Chunk& c) noexcept {
    try {
        const std::size_t n = layout.rowBytes;
        const bool last = c.end == layout.height;
        std::vector<std::uint8_t> work(3 * (n + 1), 0);
        std::uint8_t* prevRow = work.data();
        std::uint8_t* current = prevRow + (n + 1);
        std::uint8_t* filtered = current + (n + 1);
        const std::uint8_t* prev = prevRow;  // zeros above the first row

        z_stream z{};
        const int strategy = layout.filters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED;
        if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, kMemLevel, strategy) != Z_OK) {
            c.hr = E_OUTOFMEMORY;
            return;
        }
        DeflateEnd end{&z};
        const std::size_t own = std::size_t(c.end - c.start) * (n + 1);
        // Photographs deflate to under half their filtered bytes; a chunk that does not grows the
        // buffer (a worker holding the bound for every chunk held twice what it used).
        c.out.resize(2 + std::min<std::size_t>(own / 2, deflateBound(&z, uLong(own))) + 64);
        auto outputFrom = [&](std::size_t used) {
            z.next_out = c.out.data() + used;
            z.avail_out = uInt(std::min(kMaxFeed, c.out.size() - used));
        };
        outputFrom(2);
        auto pump = [&](int flush) {
            for (;;) {
                if (z.avail_out == 0) {
                    const std::size_t used = std::size_t(z.next_out - c.out.data());
                    if (used == c.out.size()) c.out.resize(c.out.size() + c.out.size() / 2 + 64);
                    outputFrom(used);
                }
                const int r = deflate(&z, flush);
                if (r == Z_STREAM_ERROR) throw StreamBroken{};
                if (flush == Z_FINISH ? r == Z_STREAM_END
                                      : z.avail_in == 0 && (flush == Z_NO_FLUSH || z.avail_out != 0))
                    return;
            }
        };

        const std::uint32_t dictionaryFrom = c.start - std::min(dictionaryRows, c.start);
        std::vector<std::uint8_t> dictionary;
        dictionary.reserve(std::size_t(c.start - dictionaryFrom) * (n + 1));
        for (std::uint32_t y = c.firstRow; y < c.end; ++y) {
            const std::uint8_t* row =
                toPngOrder(layout.order, c.raw.data() + std::size_t(y - c.firstRow) * n, n, current);
            if (y >= dictionaryFrom) {
                FilterPngRow(row, prev, n, layout.pixelBytes, layout.filters, filtered);
                if (y < c.start) {
                    dictionary.insert(dictionary.end(), filtered, filtered + n + 1);
                } else {
                    if (y == c.start && !dictionary.empty()) {
                        const std::size_t size = std::min(dictionary.size(), kWindow);
                        deflateSetDictionary(&z, dictionary.data() + dictionary.size() - size, uInt(size));
                        dictionary = {};
                    }
                    c.adler = std::uint32_t(adler32_z(c.adler, filtered, n + 1));
                    // zlib counts its input in 32 bits; a row may be longer.
                    for (std::size_t at = 0; at < n + 1; at += kMaxFeed) {
                        z.next_in = filtered + at;
                        z.avail_in = uInt(std::min(kMaxFeed, n + 1 - at));
                        pump(Z_NO_FLUSH);
                    }
                }
            }
            if (row == current) {
                std::swap(current, prevRow);
                prev = prevRow;
            } else {
                prev = row;
            }
        }
        pump(last ? Z_FINISH : Z_SYNC_FLUSH);
        c.length = own;
        c.outSize = std::size_t(z.next_out - c.out.data()) - 2;
        // Room for the stream's trailer; the rest of the bound goes back while the chunk waits.
        c.out.resize(2 + c.outSize + 4);
        c.out.shrink_to_fit();
        c.raw = {};
    } catch (const std::bad_alloc&) {
        c.hr = E_OUTOFMEMORY;
    } catch (StreamBroken) {
        c.hr = WINCODEC_ERR_INTERNALERROR;
    }
}

}  // namespace

PngRowCompressor::PngRowCompressor(const PngRowLayout& layout, Output output, std::size_t chunkBytes)
    : m_layout(layout), m_output(std::move(output)) {
    const std::size_t filteredRow = m_layout.rowBytes + 1;
    const std::size_t cores = std::size_t(std::max(1, encoderConcurrency()));
    if (chunkBytes == 0) chunkBytes = std::clamp(filteredRow * m_layout.height / cores, kMinChunkBytes, kMaxChunkBytes);
    m_rowsPerChunk = std::uint32_t(
        std::clamp<std::size_t>(chunkBytes / filteredRow, 1, std::max<std::uint32_t>(m_layout.height, 1)));
    m_dictionaryRows = std::uint32_t((kWindow + filteredRow - 1) / filteredRow);
    // Two chunks a core: while the oldest is waited for, the younger ones keep every core busy
    // (one a core and two more made a loaded machine's run slower).
    m_maxInFlight = 2 * cores;
}

PngRowCompressor::~PngRowCompressor() {
    for (const auto& chunk : m_inFlight) {
        try {
            chunk->work.wait();
        } catch (...) {
        }
    }
}

HRESULT PngRowCompressor::addRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
    if (m_failure < 0) return m_failure;
    if (count > m_layout.height - m_rowsIn) return E_INVALIDARG;
    const std::size_t n = m_layout.rowBytes;
    try {
        for (std::uint32_t i = 0; i < count; ++i, ++m_rowsIn) {
            if (!m_filling) m_filling = startChunk(nullptr);
            const std::uint8_t* row = rows + stride * i;
            m_filling->raw.insert(m_filling->raw.end(), row, row + n);
            if (++m_filling->end - m_filling->start == m_rowsPerChunk || m_filling->end == m_layout.height) submit();
        }
    } catch (const std::bad_alloc&) {
        return m_failure = E_OUTOFMEMORY;
    }
    return drain(false);
}

std::unique_ptr<PngRowCompressor::Chunk> PngRowCompressor::startChunk(const Chunk* before) const {
    auto chunk = std::make_unique<Chunk>();
    const std::uint32_t start = before ? before->end : 0;
    chunk->start = chunk->end = start;
    chunk->firstRow = start - std::min(m_dictionaryRows + 1, start);
    const std::size_t n = m_layout.rowBytes;
    const std::uint32_t own = std::min(m_rowsPerChunk, m_layout.height - start);
    chunk->raw.reserve(std::size_t(start - chunk->firstRow + own) * n);
    if (before) {
        // The rows that prime this chunk's dictionary are the tail of the chunk before.
        const std::uint8_t* from = before->raw.data() + std::size_t(chunk->firstRow - before->firstRow) * n;
        chunk->raw.insert(chunk->raw.end(), from, from + std::size_t(start - chunk->firstRow) * n);
    }
    return chunk;
}

void PngRowCompressor::submit() {
    Chunk* chunk = m_filling.get();
    // The next chunk takes its context rows before the task may release this one's.
    std::unique_ptr<Chunk> next = chunk->end < m_layout.height ? startChunk(chunk) : nullptr;
    m_inFlight.push_back(std::move(m_filling));
    m_filling = std::move(next);
    chunk->work.run([layout = m_layout, dictionaryRows = m_dictionaryRows, chunk] {
        compressChunk(layout, dictionaryRows, *chunk);
        chunk->done.store(true, std::memory_order_release);
    });
}

HRESULT PngRowCompressor::drain(bool wait) {
    while (!m_inFlight.empty()) {
        Chunk& c = *m_inFlight.front();
        if (!wait && m_inFlight.size() < m_maxInFlight && !c.done.load(std::memory_order_acquire)) break;
        // Only the oldest chunk is waited for, the younger ones go on compressing (the waiting
        // thread helps with that, and on one core it is the only thread that does).
        c.work.wait();
        if (c.hr < 0) return m_failure = c.hr;
        const bool first = c.start == 0;
        const bool last = c.end == m_layout.height;
        m_adler = std::uint32_t(adler32_combine(m_adler, c.adler, z_off_t(c.length)));
        if (first) {
            // 32 KB window, deflate, and the level's flags, made a multiple of 31 as zlib's header must be.
            const unsigned header = (0x78u << 8) | (1u << 6);
            c.out[0] = std::uint8_t(0x78);
            c.out[1] = std::uint8_t((header + 31 - header % 31) & 0xFF);
        }
        std::size_t size = c.outSize + (first ? 2 : 0);
        if (last) {
            for (int k = 0; k < 4; ++k) c.out[2 + c.outSize + std::size_t(k)] = std::uint8_t(m_adler >> (24 - 8 * k));
            size += 4;
        }
        if (!m_output(c.out.data() + (first ? 0 : 2), size)) return m_failure = E_FAIL;
        ++m_chunksWritten;
        m_inFlight.pop_front();
    }
    return S_OK;
}

HRESULT PngRowCompressor::finish() {
    if (m_failure < 0) return m_failure;
    if (m_rowsIn != m_layout.height) return WINCODEC_ERR_WRONGSTATE;
    if (const HRESULT hr = drain(true); hr < 0) return hr;
    return m_inFlight.empty() ? S_OK : E_FAIL;
}

}  // namespace imaging::encoders
