#pragma once
// The image data of a non-interlaced PNG: each row filtered by libpng's adaptive heuristic, all
// rows deflated into one zlib stream in chunks of rows on all cores. Each chunk is a raw deflate
// stream primed with the 32 KB of filtered data before it and ending on a byte boundary (a sync
// flush, the last one finishes), so the chunks under one zlib header and one Adler-32 combined
// from theirs form a single valid stream.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/hresult.h"

namespace imaging::encoders {

// How incoming rows become PNG's byte order.
enum class PngRowOrder { AsIs, SwapRB24, SwapRB32, Swap16 };

struct PngRowLayout {
    std::size_t rowBytes = 0;
    unsigned pixelBytes = 1;  // distance to the left neighbour the filters use
    int filters = 0;          // PNG_FILTER_* mask, already narrowed to what the image allows
    std::uint32_t height = 0;
    PngRowOrder order = PngRowOrder::AsIs;
};

// Picks a row's filter as libpng does (least sum of the filtered bytes taken as signed, the
// earlier filter on a tie) and writes the filter byte and the filtered row to out (rowBytes + 1).
void FilterPngRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes, unsigned pixelBytes,
                  int filters, std::uint8_t* out);

class PngRowCompressor {
public:
    // Receives the stream in order, one piece per call (each one IDAT); false stops the image.
    using Output = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    // chunkBytes 0 sizes chunks for the image and the cores.
    PngRowCompressor(const PngRowLayout& layout, Output output, std::size_t chunkBytes = 0);
    ~PngRowCompressor();
    PngRowCompressor(const PngRowCompressor&) = delete;
    PngRowCompressor& operator=(const PngRowCompressor&) = delete;

    // count rows, stride bytes apart, continuing the image. E_FAIL once the output has refused.
    [[nodiscard]] HRESULT addRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
    // Waits for the chunks still compressing and writes them; the rows must all have come.
    [[nodiscard]] HRESULT finish();

    std::size_t chunkCount() const noexcept { return m_chunksWritten; }

    struct Chunk;

private:
    std::unique_ptr<Chunk> startChunk(const Chunk* before) const;
    void submit();
    [[nodiscard]] HRESULT drain(bool wait);

    PngRowLayout m_layout;
    Output m_output;
    std::uint32_t m_rowsPerChunk = 1;
    std::uint32_t m_dictionaryRows = 0;
    std::size_t m_maxInFlight = 1;
    std::uint32_t m_rowsIn = 0;
    std::unique_ptr<Chunk> m_filling;
    std::deque<std::unique_ptr<Chunk>> m_inFlight;  // each with its own task, waited for oldest first
    std::uint32_t m_adler = 1;
    std::size_t m_chunksWritten = 0;
    HRESULT m_failure = S_OK;
};

}  // namespace imaging::encoders
