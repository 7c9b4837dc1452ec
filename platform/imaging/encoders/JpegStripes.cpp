#include "platform/imaging/encoders/JpegStripes.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "platform/imaging/codecs/FastRows.h"
#include "platform/imaging/encoders/EncoderTasks.h"
#include "platform/imaging/encoders/StreamSink.h"

namespace imaging::encoders {
namespace {

// Half a megabyte of rows a stripe keeps the stripes in flight small; a restart marker and its
// padding cost under three bytes a stripe.
constexpr std::size_t kStripeBytes = 512 * 1024;
constexpr unsigned kMaxRestartInterval = 65535;
constexpr std::uint8_t kMarker = 0xFF, kSof0 = 0xC0, kSof2 = 0xC2, kSos = 0xDA, kRst0 = 0xD0, kEoi = 0xD9;

struct SessionEnd {
    void operator()(JpegWriteSession* s) const {
        jpegWriteDestroy(*s);
        delete s;
    }
};
using Session = std::unique_ptr<JpegWriteSession, SessionEnd>;

}  // namespace

struct JpegStripes::Stripe {
    std::uint32_t index = 0;
    std::uint32_t height = 0;  // rows it takes
    std::uint32_t rows = 0;    // rows it has
    Rows layout = Rows::Settings;
    Pixels pixels;
    std::vector<JOCTET> out;
    Session session;  // the first stripe's is made early, for the markers
    std::size_t entropyFrom = 0;
    HRESULT hr = S_OK;
    std::atomic<bool> done{false};
};

struct JpegStripes::Tasks : EncoderTasks {};

namespace {

[[nodiscard]] HRESULT failureOf(const JpegWriteSession& s) { return s.outOfMemory ? E_OUTOFMEMORY : E_FAIL; }

HRESULT makeSession(JpegStripes::Stripe& stripe, JpegSettings settings) {
    stripe.session.reset(new (std::nothrow) JpegWriteSession);
    if (!stripe.session) return E_OUTOFMEMORY;
    settings.height = stripe.height;
    if (!jpegWriteCreate(*stripe.session, stripe.out)) return failureOf(*stripe.session);
    return jpegWriteStart(*stripe.session, settings) ? S_OK : failureOf(*stripe.session);
}

// Where the entropy-coded data of a datastream libjpeg wrote begins (after its scan header),
// setting the frame header's height on the way unless it is 0; nullopt for a stream it did not
// write.
std::optional<std::size_t> entropyStart(std::vector<JOCTET>& data, std::uint32_t height) {
    std::size_t at = 2;
    while (at + 4 <= data.size() && data[at] == kMarker) {
        const std::uint8_t marker = data[at + 1];
        const std::size_t end = at + 2 + ((std::size_t{data[at + 2]} << 8) | data[at + 3]);
        if (end > data.size()) break;
        if (height && marker >= kSof0 && marker <= kSof2 && end >= at + 7) {
            data[at + 5] = static_cast<JOCTET>(height >> 8);
            data[at + 6] = static_cast<JOCTET>(height & 0xFF);
        }
        if (marker == kSos) return end;
        at = end;
    }
    return std::nullopt;
}

void compress(const JpegSettings& settings, std::size_t rowBytes, JpegStripes::Stripe& stripe) noexcept {
    try {
        if (!stripe.session) {
            JpegSettings own = settings;
            own.jfif = false;  // only the first stripe's headers are kept
            if (stripe.layout == JpegStripes::Rows::Bgrx) own.components = 4, own.inSpace = JCS_EXT_BGRX;
            if ((stripe.hr = makeSession(stripe, own)) < 0) return;
        }
        std::vector<JSAMPROW> rows(stripe.rows);
        for (std::uint32_t i = 0; i < stripe.rows; ++i) rows[i] = stripe.pixels.bytes.get() + rowBytes * i;
        JpegWriteSession& s = *stripe.session;
        if (!jpegWriteRows(s, rows.data(), stripe.rows) || !jpegWriteFinish(s)) {
            stripe.hr = failureOf(s);
            return;
        }
        stripe.session.reset();
        const auto from = entropyStart(stripe.out, stripe.index == 0 ? settings.height : 0);
        const std::size_t n = stripe.out.size();
        if (!from || n < *from + 2 || stripe.out[n - 2] != kMarker || stripe.out[n - 1] != kEoi) {
            stripe.hr = WINCODEC_ERR_INTERNALERROR;
            return;
        }
        stripe.entropyFrom = stripe.index == 0 ? 0 : *from;
        stripe.out.resize(n - 2);  // the end of the stream is written once, after the last stripe
    } catch (const std::bad_alloc&) {
        stripe.hr = E_OUTOFMEMORY;
    }
}

}  // namespace

JpegStripes::JpegStripes(const JpegSettings& settings, StreamSink& sink, std::size_t stripeBytes)
    : m_settings(settings), m_sink(sink), m_tasks(std::make_unique<Tasks>()) {
    // Gray and CMYK frames are not subsampled; colour ones as asked, 2x2 by libjpeg's default.
    const bool colour = settings.components == 3;
    const std::uint32_t mcuWidth = 8 * std::uint32_t(colour && settings.lumaH ? settings.lumaH : colour ? 2 : 1);
    const std::uint32_t mcuHeight = 8 * std::uint32_t(colour && settings.lumaV ? settings.lumaV : colour ? 2 : 1);
    const std::uint32_t mcusPerRow = std::max<std::uint32_t>(1, (settings.width + mcuWidth - 1) / mcuWidth);
    m_rowBytes = std::size_t{settings.width} * std::size_t(settings.components);
    const std::size_t rowsWanted = (stripeBytes ? stripeBytes : kStripeBytes) / std::max<std::size_t>(m_rowBytes, 1);
    const std::uint32_t mcuRows = std::uint32_t(std::clamp<std::size_t>(
        rowsWanted / mcuHeight, 1, std::max<std::uint32_t>(1, kMaxRestartInterval / mcusPerRow)));
    m_rowsPerStripe = mcuRows * mcuHeight;
    m_settings.restartInterval = settings.height > m_rowsPerStripe ? mcuRows * mcusPerRow : 0;
    m_maxInFlight = std::size_t(std::max(1, encoderConcurrency())) + 1;
}

JpegStripes::~JpegStripes() {
    try {
        m_tasks->wait();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a task's failure is its stripe's, already kept
    }
}

HRESULT JpegStripes::start() {
    try {
        m_filling = std::make_unique<Stripe>();
        m_filling->height = std::min(m_rowsPerStripe, m_settings.height);
        m_spare.reserve(m_maxInFlight + 1);  // as many as can be filling and in flight
        return m_failure = makeSession(*m_filling, m_settings);
    } catch (const std::bad_alloc&) {
        return m_failure = E_OUTOFMEMORY;
    }
}

HRESULT JpegStripes::writeMarker(int marker, const JOCTET* data, unsigned size) {
    if (m_failure < 0) return m_failure;
    if (!m_filling || m_filling->index != 0 || m_filling->rows != 0) return WINCODEC_ERR_WRONGSTATE;
    JpegWriteSession& s = *m_filling->session;
    return jpegWriteMarker(s, marker, data, size) ? S_OK : m_failure = failureOf(s);
}

HRESULT JpegStripes::addRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count, Rows layout) {
    if (m_failure < 0) return m_failure;
    if (count == 0) return S_OK;
    if (!m_filling || count > m_settings.height - m_rowsIn) return E_INVALIDARG;
    if (layout == Rows::Bgrx && m_settings.inSpace != JCS_EXT_BGR) return E_INVALIDARG;
    // Adobe's convention for CMYK, which the Adobe marker libjpeg writes announces: ink inverted.
    const bool invert = m_settings.inSpace == JCS_CMYK;
    // Rows into a stripe of the other layout: BGRX to BGR drops the fourth byte, BGR to BGRX adds one.
    const codecs::FastRow convert = layout == Rows::Bgrx
                                        ? codecs::FindFastRow(PixelFormatId::BGRA32, PixelFormatId::BGR24)
                                        : codecs::FindFastRow(PixelFormatId::BGR24, PixelFormatId::BGRA32);
    try {
        for (std::uint32_t i = 0; i < count; ++i, ++m_rowsIn) {
            Stripe& s = *m_filling;
            if (s.rows == 0) {
                s.layout = s.session ? Rows::Settings : layout;
                s.pixels = pixelsFor(rowBytes(s.layout) * s.height);
            }
            const std::uint8_t* row = rows + stride * i;
            const std::size_t bytes = rowBytes(s.layout);
            JSAMPLE* to = s.pixels.bytes.get() + bytes * s.rows;
            if (invert) {
                for (std::size_t b = 0; b < bytes; ++b) to[b] = static_cast<JSAMPLE>(255 - row[b]);
            } else if (layout == s.layout) {
                std::copy(row, row + bytes, to);
            } else {
                convert(row, m_settings.width, to);
            }
            if (++s.rows == s.height)
                if (const HRESULT hr = submit(); hr < 0) return m_failure = hr;
        }
    } catch (const std::bad_alloc&) {
        return m_failure = E_OUTOFMEMORY;
    }
    return drain(false);
}

HRESULT JpegStripes::submit() {
    Stripe* stripe = m_filling.get();
    std::unique_ptr<Stripe> next;
    if (const std::uint32_t top = (stripe->index + 1) * m_rowsPerStripe; top < m_settings.height) {
        next = std::make_unique<Stripe>();
        next->index = stripe->index + 1;
        next->height = std::min(m_rowsPerStripe, m_settings.height - top);
    }
    m_inFlight.push_back(std::move(m_filling));
    m_filling = std::move(next);
    m_tasks->run([settings = m_settings, bytes = rowBytes(stripe->layout), stripe] {
        compress(settings, bytes, *stripe);
        stripe->done.store(true, std::memory_order_release);
    });
    return S_OK;
}

JpegStripes::Pixels JpegStripes::pixelsFor(std::size_t size) {
    if (!m_spare.empty()) {
        Pixels spare = std::move(m_spare.back());
        m_spare.pop_back();
        if (spare.size >= size) return spare;
    }
    return {std::make_unique_for_overwrite<JSAMPLE[]>(size), size};
}

std::size_t JpegStripes::rowBytes(Rows layout) const noexcept {
    return layout == Rows::Bgrx ? std::size_t{m_settings.width} * 4 : m_rowBytes;
}

HRESULT JpegStripes::write(const Stripe& stripe) {
    if (stripe.index > 0) {
        const std::uint8_t restart[2] = {kMarker, static_cast<std::uint8_t>(kRst0 + ((stripe.index - 1) & 7))};
        if (!m_sink.write(restart, sizeof restart)) return m_sink.error();
    }
    const std::size_t size = stripe.out.size() - stripe.entropyFrom;
    if (!m_sink.write(stripe.out.data() + stripe.entropyFrom, size)) return m_sink.error();
    return S_OK;
}

HRESULT JpegStripes::drain(bool wait) {
    if (wait || m_inFlight.size() >= m_maxInFlight) m_tasks->wait();
    while (!m_inFlight.empty() && m_inFlight.front()->done.load(std::memory_order_acquire)) {
        const Stripe& s = *m_inFlight.front();
        if (s.hr < 0) return m_failure = s.hr;
        if (const HRESULT hr = write(s); hr < 0) return m_failure = hr;
        ++m_stripesWritten;
        if (m_spare.size() < m_spare.capacity()) m_spare.push_back(std::move(m_inFlight.front()->pixels));
        m_inFlight.pop_front();
    }
    return S_OK;
}

HRESULT JpegStripes::finish() {
    if (m_failure < 0) return m_failure;
    // A frame short of rows fails as libjpeg's compressor fails it.
    if (m_rowsIn != m_settings.height) return E_FAIL;
    if (const HRESULT hr = drain(true); hr < 0) return hr;
    if (!m_inFlight.empty()) return E_FAIL;
    const std::uint8_t end[2] = {kMarker, kEoi};
    return m_sink.write(end, sizeof end) ? S_OK : m_sink.error();
}

}  // namespace imaging::encoders
