#pragma once
// A JPEG's rows compressed in stripes of whole MCU rows on all cores. Each stripe is compressed on
// its own as one restart interval: its DC predictions start from zero and its last byte is padded
// with one bits, as after a restart marker, so the stripes joined by RST markers under the first
// stripe's headers are, byte for byte, the stream libjpeg writes with that restart interval. An
// image of one stripe has no restart interval at all.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The platform's TRUE and FALSE come before libjpeg's macros of the same names.
#include "platform/runtime/hresult.h"
#include "platform/runtime/wintypes.h"

#include "platform/imaging/encoders/JpegWriteShim.h"

namespace imaging::encoders {

class StreamSink;

class JpegStripes {
public:
    // settings are the whole image's (their restart interval is chosen here); stripeBytes 0 sizes
    // stripes for the image.
    JpegStripes(const JpegSettings& settings, StreamSink& sink, std::size_t stripeBytes = 0);
    ~JpegStripes();
    JpegStripes(const JpegStripes&) = delete;
    JpegStripes& operator=(const JpegStripes&) = delete;

    [[nodiscard]] HRESULT start();
    // A marker segment after the ones libjpeg writes itself, before the first row; size at most 65533.
    [[nodiscard]] HRESULT writeMarker(int marker, const JOCTET* data, unsigned size);
    // How rows come: as the settings' components, or, for a BGR image, as BGRX (four bytes a pixel,
    // the fourth ignored), which libjpeg reads as it reads BGR. Each stripe keeps the layout of its
    // first row and converts rows of the other; the first stripe's is the settings', as its session
    // starts before any row. The file is the same either way.
    enum class Rows : std::uint8_t { Settings, Bgrx };
    // count rows, stride bytes apart, continuing the image.
    [[nodiscard]] HRESULT addRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count,
                                  Rows layout = Rows::Settings);
    // Waits for the stripes still compressing and writes them and the end of the stream.
    [[nodiscard]] HRESULT finish();

    std::uint32_t rowsPerStripe() const noexcept { return m_rowsPerStripe; }

    struct Stripe;

private:
    struct Pixels {
        std::unique_ptr<JSAMPLE[]> bytes;
        std::size_t size = 0;
    };

    [[nodiscard]] HRESULT submit();
    [[nodiscard]] HRESULT drain(bool wait);
    [[nodiscard]] HRESULT write(const Stripe& stripe);
    std::size_t rowBytes(Rows layout) const noexcept;
    [[nodiscard]] Pixels pixelsFor(std::size_t size);

    JpegSettings m_settings;
    StreamSink& m_sink;
    std::size_t m_rowBytes = 0;  // in the settings' layout, which also sizes the stripes
    std::uint32_t m_rowsPerStripe = 1;
    std::size_t m_maxInFlight = 1;
    std::uint32_t m_rowsIn = 0;
    std::uint32_t m_stripesWritten = 0;
    std::unique_ptr<Stripe> m_filling;
    std::deque<std::unique_ptr<Stripe>> m_inFlight;
    // Written stripes' pixels, for the next stripes: fresh ones would be fresh pages to fault in.
    std::vector<Pixels> m_spare;
    struct Tasks;
    std::unique_ptr<Tasks> m_tasks;
    HRESULT m_failure = S_OK;
};

}  // namespace imaging::encoders
