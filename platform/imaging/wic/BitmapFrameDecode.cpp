#include "platform/imaging/wic/BitmapFrameDecode.h"

#include "platform/imaging/wic/LayoutFormats.h"
#include "platform/imaging/wic/OutParam.h"
#include "platform/imaging/wic/Palette.h"

namespace imaging::wic {

HRESULT BitmapFrameDecode::GetSize(UINT* width, UINT* height) noexcept {
    return give(width, height, facts().width, facts().height);
}

HRESULT BitmapFrameDecode::GetPixelFormat(WICPixelFormatGUID* format) noexcept {
    return give(format, formatOfLayout(facts().layout));
}

HRESULT BitmapFrameDecode::GetResolution(double* dpiX, double* dpiY) noexcept {
    return give(dpiX, dpiY, facts().dpiX, facts().dpiY);
}

HRESULT BitmapFrameDecode::CopyPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    if (!codecs::isIndexed(facts().layout)) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    return CopyCodecPalette(facts().palette, palette);
}

HRESULT BitmapFrameDecode::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept {
    return m_decoder->copyPixels(m_index, facts().layout, rect, stride, bufferSize, buffer);
}

HRESULT BitmapFrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept {
    return m_decoder->frameQueryReader(m_index, reader);
}

HRESULT BitmapFrameDecode::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept {
    if (!actualCount || (count && !contexts)) return E_INVALIDARG;
    const codecs::FrameFacts& f = facts();
    UINT exifSpace = 0;
    if (const auto* jpeg = std::get_if<codecs::JpegFacts>(&f.details); jpeg && jpeg->exifColorSpace &&
                                                                      (*jpeg->exifColorSpace == 1 || *jpeg->exifColorSpace == 2))
        exifSpace = *jpeg->exifColorSpace;
    const UINT available = (exifSpace ? 1u : 0u) + (f.metadata.icc.empty() ? 0u : 1u);
    if (!contexts) {
        *actualCount = available;
        return S_OK;
    }
    UINT filled = 0;
    for (UINT i = 0; i < count && filled < available; ++i) {
        if (!contexts[i]) return E_INVALIDARG;
        const bool exif = exifSpace && filled == 0;
        const HRESULT hr = exif ? contexts[i]->InitializeFromExifColorSpace(exifSpace)
                                : contexts[i]->InitializeFromMemory(f.metadata.icc.data(), static_cast<UINT>(f.metadata.icc.size()));
        if (rt::failed(hr)) return hr;
        ++filled;
    }
    *actualCount = filled;
    return S_OK;
}

HRESULT BitmapFrameDecode::GetThumbnail(IWICBitmapSource** thumbnail) noexcept {
    return m_decoder->frameThumbnail(m_index, thumbnail);
}

HRESULT BitmapFrameDecode::CanDecodeTo(REFWICPixelFormatGUID format, BOOL* canDecode) noexcept {
    if (!canDecode) return E_INVALIDARG;
    const auto layout = layoutOfFormat(format);
    *canDecode = layout && m_decoder->canDecodeTo(m_index, *layout);
    return S_OK;
}

HRESULT BitmapFrameDecode::DecodeTo(REFWICPixelFormatGUID format, UINT stride, UINT bufferSize, BYTE* buffer) noexcept {
    return CopyPixelsAs(format, nullptr, stride, bufferSize, buffer);
}

HRESULT BitmapFrameDecode::CopyPixelsAs(REFWICPixelFormatGUID format, const WICRect* rect, UINT stride, UINT bufferSize,
                                        BYTE* buffer) noexcept {
    const auto layout = layoutOfFormat(format);
    if (!layout) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    return m_decoder->copyPixels(m_index, *layout, rect, stride, bufferSize, buffer);
}

}  // namespace imaging::wic
