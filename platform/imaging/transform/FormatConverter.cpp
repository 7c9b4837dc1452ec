#include "platform/imaging/transform/FormatConverter.h"

#include <algorithm>

#include "platform/imaging/wic/Palette.h"

namespace imaging::transform {

std::vector<WICColor> ReadSourcePalette(IWICBitmapSource* source) {
    auto palette = rt::make_self<wic::Palette>();
    if (source->CopyPalette(palette.get()) < 0) return {};
    return palette->colors();
}

INT BandRows(std::uint64_t rowBytes, INT height) noexcept {
    const std::uint64_t rows = std::max<std::uint64_t>(1, (256 * 1024) / std::max<std::uint64_t>(rowBytes, 1));
    return static_cast<INT>(std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(height)));
}

HRESULT FormatConverter::Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat, WICBitmapDitherType,
                                    IWICPalette*, double alphaThresholdPercent, WICBitmapPaletteType) noexcept {
    std::lock_guard lock(m_lock);
    if (!(alphaThresholdPercent >= 0.0 && alphaThresholdPercent <= 100.0)) return E_INVALIDARG;
    UINT width = 0, height = 0;
    const PixelFormatFacts* from = nullptr;
    HRESULT hr = readSource(source, width, height, from);
    if (hr < 0) return hr;
    const PixelFormatFacts* to = FindPixelFormat(destinationFormat);
    if (!to || !RowConverter::CanConvert(from->id, to->id)) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return rt::impl::boundary([&] {
        if (from->id != to->id) {
            const std::vector<WICColor> palette =
                from->colorModel == ColorModel::Indexed ? ReadSourcePalette(source) : std::vector<WICColor>{};
            m_rows = std::make_unique<RowConverter>(from->id, to->id, palette);
            BOOL can = FALSE;
            if (source->QueryInterface(IWICFrameDirectDecode::iid, m_direct.put_void()) >= 0 &&
                (m_direct->CanDecodeTo(to->guid, &can) < 0 || !can))
                m_direct = nullptr;
        }
        m_sourceFormat = from;
        commit(source, width, height, *to);
    });
}

HRESULT FormatConverter::CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                                    BOOL* canConvert) noexcept {
    if (!canConvert) return E_INVALIDARG;
    const PixelFormatFacts* from = FindPixelFormat(sourceFormat);
    const PixelFormatFacts* to = FindPixelFormat(destinationFormat);
    *canConvert = from && to && RowConverter::CanConvert(from->id, to->id);
    return S_OK;
}

BOOL FormatConverter::ArePixelsResident() noexcept {
    std::lock_guard lock(m_lock);
    if (!m_source) return FALSE;
    if (m_rows && !m_direct) return FALSE;
    rt::com_ptr<IWICResidentPixels> resident;
    return m_source->QueryInterface(IWICResidentPixels::iid, resident.put_void()) >= 0 && resident->ArePixelsResident();
}

HRESULT FormatConverter::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    const std::uint64_t size = std::uint64_t{stride} * (rect.Height - 1) + (std::uint64_t(rect.Width) * m_format->bitsPerPixel + 7) / 8;
    if (!m_rows) return m_source->CopyPixels(&rect, stride, static_cast<UINT>(size), buffer);  // the source fills it itself
    if (m_direct) {
        const HRESULT hr = m_direct->CopyPixelsAs(m_format->guid, &rect, stride, static_cast<UINT>(size), buffer);
        // A frame too large to keep in a wider target is converted from its native pixels.
        if (hr != WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT && hr != E_OUTOFMEMORY) return hr;
    }
    const std::uint64_t sourceRowBytes = (std::uint64_t(rect.Width) * m_sourceFormat->bitsPerPixel + 7) / 8;
    const INT band = BandRows(sourceRowBytes, rect.Height);
    for (INT y = 0; y < rect.Height; y += band) {
        const INT rows = std::min(band, rect.Height - y);
        UINT sourceStride = 0;
        const HRESULT hr = ReadSourceRows(m_source.get(), *m_sourceFormat, rect.X, rect.Width, rect.Y + y, rows, m_band, sourceStride);
        if (hr < 0) return hr;
        for (INT row = 0; row < rows; ++row)
            m_rows->Convert(m_band.data() + std::size_t{sourceStride} * row, static_cast<std::uint32_t>(rect.Width),
                            buffer + std::size_t{stride} * (y + row));
    }
    return S_OK;
}

}  // namespace imaging::transform
