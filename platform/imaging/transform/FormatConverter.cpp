/*
 * Converts a source to another pixel format, choosing one of three routes in Initialize and
 * following it for each request. An indexed target goes through BGRA to a palette mapper,
 * optionally with error diffusion; other targets use a RowConverter; equal formats are passed to
 * the source itself. Where the source can decode straight to the target format, copyUnlocked asks
 * it to, and the RowConverter remains for requests it turns down. The members that are set tell
 * the routes apart: m_indexed, m_rows with or without m_direct, or none of them.
 */
#include "platform/imaging/transform/FormatConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/wic/Palette.h"

namespace imaging::transform {

// A source that cannot supply a palette yields an empty vector, not an error.
std::vector<WICColor> ReadSourcePalette(IWICBitmapSource* source) {
    auto palette = rt::make_self<wic::Palette>();
    if (source->CopyPalette(palette.get()) < 0) return {};
    return palette->colors();
}

// Picks how many rows fit in 256 KiB, at least one and at most the height. Rows of 4000 bytes give
// 65 rows per band, and a row of 1 MiB is still read, alone. The lower bound keeps the callers'
// loops advancing.
INT BandRows(std::uint64_t rowBytes, INT height) noexcept {
    const std::uint64_t rows = std::max<std::uint64_t>(1, (256 * 1024) / std::max<std::uint64_t>(rowBytes, 1));
    return static_cast<INT>(std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(height)));
}

namespace {

// The colours an indexed target maps to: the given palette's, else a fixed table's. Without
// either there is nothing to convert to.
std::vector<WICColor> TargetPalette(IWICPalette* palette, WICBitmapPaletteType translate) {
    auto colors = rt::make_self<wic::Palette>();
    // A palette from the caller wins over the translate type. The custom type names no table of
    // its own, so without a palette it is an error.
    if (palette)
        rt::check_hresult(colors->InitializeFromPalette(palette));
    else if (translate == WICBitmapPaletteTypeCustom)
        rt::throw_hresult(WINCODEC_ERR_COMPONENTNOTFOUND);
    else if (colors->InitializePredefined(translate, FALSE) < 0)
        rt::throw_hresult(E_INVALIDARG);
    std::vector<WICColor> out = colors->colors();
    if (out.empty()) rt::throw_hresult(E_INVALIDARG);
    return out;
}

}  // namespace

HRESULT FormatConverter::Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat,
                                    WICBitmapDitherType dither, IWICPalette* palette, double alphaThresholdPercent,
                                    WICBitmapPaletteType paletteTranslate) noexcept {
    std::lock_guard lock(m_lock);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(alphaThresholdPercent >= 0.0 && alphaThresholdPercent <= 100.0)) return E_INVALIDARG;
    UINT width = 0, height = 0;
    const PixelFormatFacts* from = nullptr;
    HRESULT hr = readSource(source, width, height, from);
    if (hr < 0) return hr;
    const PixelFormatFacts* to = FindPixelFormat(destinationFormat);
    // An indexed source whose format equals the target needs no mapping, so it falls to the
    // pass-through route and keeps its indices.
    const bool toIndexed = to && to->colorModel == ColorModel::Indexed && from->id != to->id;
    if (!to || (!toIndexed && !RowConverter::CanConvert(from->id, to->id))) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return rt::impl::boundary([&] {
        if (toIndexed) {
            auto indexed = std::make_unique<Indexed>();
            indexed->palette = TargetPalette(palette, paletteTranslate);
            // Turns the percentage into an alpha level, rounding up: 50 gives 127.5 and so 128,
            // while 0 and 100 give 0 and 255.
            const auto clearBelow = static_cast<std::uint8_t>(std::ceil(alphaThresholdPercent * 255.0 / 100.0));
            indexed->mapper = std::make_unique<PaletteMapper>(indexed->palette, to->bitsPerPixel, clearBelow);
            // The mapper reads BGRA, so a source already in that format needs no converter;
            // readBgra takes a null toBgra as that case.
            if (from->id != PixelFormatId::BGRA32) {
                const std::vector<WICColor> own =
                    from->colorModel == ColorModel::Indexed ? ReadSourcePalette(source) : std::vector<WICColor>{};
                indexed->toBgra = std::make_unique<RowConverter>(from->id, PixelFormatId::BGRA32, own);
            }
            indexed->diffuse = dither == WICBitmapDitherTypeErrorDiffusion;
            m_indexed = std::move(indexed);
        } else if (from->id != to->id) {
            const std::vector<WICColor> palette =
                from->colorModel == ColorModel::Indexed ? ReadSourcePalette(source) : std::vector<WICColor>{};
            m_rows = std::make_unique<RowConverter>(from->id, to->id, palette);
            BOOL can = FALSE;
            // Keeps the direct decoder only if the source offers the interface and accepts this
            // exact target. Otherwise m_direct is null and m_rows does the work.
            if (source->QueryInterface(IWICFrameDirectDecode::iid, m_direct.put_void()) >= 0 &&
                (m_direct->CanDecodeTo(to->guid, &can) < 0 || !can))
                m_direct = nullptr;
        }
        m_sourceFormat = from;
        commit(source, width, height, *to);
    });
}

// An unknown format is an answer, not a failure: the result is FALSE with S_OK. An indexed target
// is reported as possible from any known source format, since mapping goes through a palette.
HRESULT FormatConverter::CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                                    BOOL* canConvert) noexcept {
    if (!canConvert) return E_INVALIDARG;
    const PixelFormatFacts* from = FindPixelFormat(sourceFormat);
    const PixelFormatFacts* to = FindPixelFormat(destinationFormat);
    *canConvert = from && to && (to->colorModel == ColorModel::Indexed || RowConverter::CanConvert(from->id, to->id));
    return S_OK;
}

// Pixels count as resident only when a request needs no conversion here, that is on the
// pass-through or direct route, and the source itself says they are.
BOOL FormatConverter::ArePixelsResident() noexcept {
    std::lock_guard lock(m_lock);
    if (!m_source || m_indexed) return FALSE;
    if (m_rows && !m_direct) return FALSE;
    rt::com_ptr<IWICResidentPixels> resident;
    return m_source->QueryInterface(IWICResidentPixels::iid, resident.put_void()) >= 0 && resident->ArePixelsResident();
}

HRESULT FormatConverter::CopyPalette(IWICPalette* palette) noexcept {
    {
        // The mapped palette belongs to this object and not to the source, so it is handed out
        // here. The block ends the lock before the base class takes over.
        std::lock_guard lock(m_lock);
        if (m_indexed) {
            if (!palette) return E_INVALIDARG;
            return palette->InitializeCustom(m_indexed->palette.data(), static_cast<UINT>(m_indexed->palette.size()));
        }
    }
    return SourceTransform::CopyPalette(palette);
}

// Fills m_bgra with the requested rows. copyIndexed steps through it at width * 4 bytes per row,
// so rows have to be packed without padding.
HRESULT FormatConverter::readBgra(INT x, INT width, INT y, INT rows) {
    if (!m_indexed->toBgra) {
        UINT stride = 0;
        return ReadSourceRows(m_source.get(), *m_sourceFormat, x, width, y, rows, m_bgra, stride);
    }
    UINT sourceStride = 0;
    if (const HRESULT hr = ReadSourceRows(m_source.get(), *m_sourceFormat, x, width, y, rows, m_band, sourceStride);
        hr < 0)
        return hr;
    m_bgra.resize(std::size_t{static_cast<UINT>(width)} * 4 * static_cast<UINT>(rows));
    for (INT row = 0; row < rows; ++row)
        m_indexed->toBgra->Convert(m_band.data() + std::size_t{sourceStride} * row, static_cast<std::uint32_t>(width),
                                   m_bgra.data() + std::size_t{static_cast<UINT>(width)} * 4 * row);
    return S_OK;
}

// Error diffusion runs over whole rows from the top, so a rectangle gets the same indices however
// the image is read: a request above the rows already passed starts the diffusion over.
HRESULT FormatConverter::copyIndexed(const WICRect& rect, UINT stride, BYTE* buffer) {
    Indexed& indexed = *m_indexed;
    const std::uint32_t bits = m_format->bitsPerPixel;
    // Diffusion carries error between neighbouring pixels, so it needs full rows from column 0
    // whatever part was asked for.
    const INT x = indexed.diffuse ? 0 : rect.X;
    const INT width = indexed.diffuse ? static_cast<INT>(m_width) : rect.Width;
    if (indexed.diffuse && rect.Y < indexed.nextRow) {
        indexed.mapper->resetDiffusion();
        indexed.nextRow = 0;
    }
    // With nextRow at 10, a request for rows 20 to 24 maps rows 10 to 24 and leaves nextRow at 25.
    // A later request from row 22 has to begin again at row 0.
    const INT first = indexed.diffuse ? indexed.nextRow : rect.Y;
    const INT end = rect.Y + rect.Height;
    indexed.row.resize((std::size_t{static_cast<UINT>(width)} * bits + 7) / 8);
    const INT band = BandRows(std::uint64_t{static_cast<UINT>(width)} * 4, end - first);
    for (INT y = first; y < end; y += band) {
        const INT rows = std::min(band, end - y);
        if (const HRESULT hr = readBgra(x, width, y, rows); hr < 0) return hr;
        for (INT row = 0; row < rows; ++row) {
            const std::uint8_t* bgra = m_bgra.data() + std::size_t{static_cast<UINT>(width)} * 4 * row;
            if (indexed.diffuse)
                indexed.mapper->mapDiffused(bgra, static_cast<std::uint32_t>(width), bits, indexed.row.data());
            else
                indexed.mapper->map(bgra, static_cast<std::uint32_t>(width), bits, indexed.row.data());
            // Rows above the rectangle are mapped only to bring the diffusion up to it; their
            // indices are dropped.
            if (y + row < rect.Y) continue;
            BYTE* out = buffer + std::size_t{stride} * (y + row - rect.Y);
            // When the mapped row starts at the rectangle's first column, its bytes already line
            // up with the output.
            if (x == rect.X) {
                std::memcpy(out, indexed.row.data(), (std::size_t{static_cast<UINT>(rect.Width)} * bits + 7) / 8);
                continue;
            }
            if (bits < 8) std::memset(out, 0, (std::size_t{static_cast<UINT>(rect.Width)} * bits + 7) / 8);
            // Otherwise pixels are moved one by one, as they may not start on a byte: at 4 bits,
            // pixel 3 begins at bit 12 but must land at bit 0.
            for (INT i = 0; i < rect.Width; ++i)
                CopyPixel(indexed.row.data(), static_cast<std::uint64_t>(rect.X + i), out,
                          static_cast<std::uint64_t>(i), bits);
        }
    }
    if (indexed.diffuse) indexed.nextRow = end;
    return S_OK;
}

namespace {

// The bytes a resolved rectangle's rows take in the caller's buffer.
UINT requestBytes(const WICRect& rect, UINT stride, std::uint32_t bits) {
    // The last row counts without its padding: three rows of 5 pixels at 24 bits with a stride of
    // 16 take 2 * 16 + 15 = 47 bytes. The rectangle must have at least one row.
    return static_cast<UINT>(std::uint64_t{stride} * (rect.Height - 1) + (std::uint64_t(rect.Width) * bits + 7) / 8);
}

}  // namespace

HRESULT FormatConverter::copyUnlocked(const WICRect& rect, UINT stride, BYTE* buffer) {
    // S_FALSE says that the request was not served here and still has to go through copy. Other
    // failures of the decoder are returned as they are.
    if (m_indexed || !m_rows || !m_direct) return S_FALSE;
    const UINT size = requestBytes(rect, stride, m_format->bitsPerPixel);
    const HRESULT hr = m_direct->CopyPixelsAs(m_format->guid, &rect, stride, size, buffer);
    // A frame too large to keep in a wider target is converted from its native pixels.
    return hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT || hr == E_OUTOFMEMORY ? S_FALSE : hr;
}

HRESULT FormatConverter::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    if (m_indexed) return copyIndexed(rect, stride, buffer);
    if (!m_rows) {
        const UINT size = requestBytes(rect, stride, m_format->bitsPerPixel);
        return m_source->CopyPixels(&rect, stride, size, buffer);  // the source fills it itself
    }
    // Converts band by band through m_rows. The bits are rounded up to whole bytes, so 10 pixels
    // at 1 bit count as 2 bytes.
    const std::uint64_t sourceRowBytes = (std::uint64_t(rect.Width) * m_sourceFormat->bitsPerPixel + 7) / 8;
    const INT band = BandRows(sourceRowBytes, rect.Height);
    for (INT y = 0; y < rect.Height; y += band) {
        const INT rows = std::min(band, rect.Height - y);
        UINT sourceStride = 0;
        const HRESULT hr =
            ReadSourceRows(m_source.get(), *m_sourceFormat, rect.X, rect.Width, rect.Y + y, rows, m_band, sourceStride);
        if (hr < 0) return hr;
        for (INT row = 0; row < rows; ++row)
            m_rows->Convert(m_band.data() + std::size_t{sourceStride} * row, static_cast<std::uint32_t>(rect.Width),
                            buffer + std::size_t{stride} * (y + row));
    }
    return S_OK;
}

}  // namespace imaging::transform
