#include "platform/imaging/wic/BitmapFrameDecode.h"

#include <algorithm>

#include "platform/imaging/codecs/Containers.h"
#include "platform/imaging/codecs/ScaledDecoding.h"
#include "platform/imaging/metadata/MetadataReader.h"
#include "platform/imaging/wic/LayoutFormats.h"
#include "platform/imaging/wic/Palette.h"
#include "platform/imaging/wicapi/OutParam.h"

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

bool BitmapFrameDecode::hasMetadata() const noexcept {
    const codecs::ContainerRow* row = codecs::containerOfFormat(m_decoder->containerFormat());
    return row && row->frameMetadata != codecs::FrameMetadata::None;
}

HRESULT BitmapFrameDecode::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_decoder->containerFormat();
    return S_OK;
}

HRESULT BitmapFrameDecode::GetCount(UINT* count) noexcept {
    return metadata::blockCount(m_decoder->frameTree(m_index).get(), count);
}

HRESULT BitmapFrameDecode::GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept {
    return metadata::blockReader(m_decoder->frameTree(m_index), index, reader);
}

HRESULT BitmapFrameDecode::GetEnumerator(IEnumUnknown** enumerator) noexcept {
    return metadata::blockEnumerator(m_decoder->frameTree(m_index), enumerator);
}

HRESULT BitmapFrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept {
    return m_decoder->frameQueryReader(m_index, reader);
}

HRESULT BitmapFrameDecode::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept {
    if (!actualCount || (count && !contexts)) return E_INVALIDARG;
    const codecs::FrameFacts& f = facts();
    UINT exifSpace = 0;
    if (const auto* jpeg = std::get_if<codecs::JpegFacts>(&f.details);
        jpeg && jpeg->exifColorSpace && (*jpeg->exifColorSpace == 1 || *jpeg->exifColorSpace == 2))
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
        const HRESULT hr =
            exif ? contexts[i]->InitializeFromExifColorSpace(exifSpace)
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

std::optional<codecs::PixelLayout> BitmapFrameDecode::decodableLayout(const WICPixelFormatGUID& format) {
    const auto layout = layoutOfFormat(format);
    if (layout && (*layout == facts().layout || m_decoder->canDecodeTo(m_index, *layout))) return layout;
    return std::nullopt;
}

HRESULT BitmapFrameDecode::CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                                      WICBitmapTransformOptions transform, UINT stride, UINT bufferSize,
                                      BYTE* buffer) noexcept {
    if (transform != WICBitmapTransformRotate0) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    const codecs::FrameFacts& f = facts();
    const auto divisor = std::find_if(m_divisors.begin(), m_divisors.end(), [&](std::uint32_t d) {
        return codecs::scaledExtent(f.width, d) == width && codecs::scaledExtent(f.height, d) == height;
    });
    if (divisor == m_divisors.end()) return E_INVALIDARG;
    codecs::PixelLayout layout = f.layout;
    if (format) {
        const auto asked = decodableLayout(*format);
        if (!asked) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        layout = *asked;
    }
    return m_decoder->copyPixels(m_index, layout, rect, stride, bufferSize, buffer, *divisor);
}

HRESULT BitmapFrameDecode::GetClosestSize(UINT* width, UINT* height) noexcept {
    if (!width || !height) return E_INVALIDARG;
    const codecs::FrameFacts& f = facts();
    // The divisors grow, so the last whose size still covers the request is the smallest such.
    std::uint32_t chosen = 1;
    for (const std::uint32_t d : m_divisors) {
        if (codecs::scaledExtent(f.width, d) >= *width && codecs::scaledExtent(f.height, d) >= *height) chosen = d;
    }
    *width = codecs::scaledExtent(f.width, chosen);
    *height = codecs::scaledExtent(f.height, chosen);
    return S_OK;
}

HRESULT BitmapFrameDecode::GetClosestPixelFormat(WICPixelFormatGUID* format) noexcept {
    if (!format) return E_INVALIDARG;
    if (!decodableLayout(*format)) *format = formatOfLayout(facts().layout);
    return S_OK;
}

HRESULT BitmapFrameDecode::DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) noexcept {
    if (!supported) return E_INVALIDARG;
    *supported = transform == WICBitmapTransformRotate0;
    return S_OK;
}

}  // namespace imaging::wic
