#pragma once
// One frame of a decoder: a bitmap source with its metadata, colour contexts and thumbnail. It
// keeps its decoder alive and reaches the codec through the decoder's lock.
#include "platform/imaging/wic/BitmapDecoder.h"
#include "platform/imaging/wicapi/IWICBitmapSourceTransform.h"
#include "platform/imaging/wicapi/IWICFrameDirectDecode.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/imaging/wicapi/IWICResidentPixels.h"

namespace imaging::wic {

class BitmapFrameDecode
    : public rt::implements<BitmapFrameDecode, IWICBitmapFrameDecode, IWICFrameDirectDecode, IWICResidentPixels,
                            IWICBitmapSourceTransform, IWICMetadataBlockReader> {
public:
    BitmapFrameDecode(rt::com_ptr<BitmapDecoder> decoder, UINT index)
        : m_decoder(std::move(decoder)), m_index(index), m_divisors(m_decoder->scaleDivisors(index)) {}

    HRESULT GetSize(UINT* width, UINT* height) noexcept override;
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override;
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override;
    HRESULT CopyPalette(IWICPalette* palette) noexcept override;
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override;
    HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept override;
    // The ICC profile, if any, follows an EXIF colour-space context, if any.
    HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept override;
    HRESULT GetThumbnail(IWICBitmapSource** thumbnail) noexcept override;

    HRESULT CanDecodeTo(REFWICPixelFormatGUID format, BOOL* canDecode) noexcept override;
    HRESULT DecodeTo(REFWICPixelFormatGUID format, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override;
    HRESULT CopyPixelsAs(REFWICPixelFormatGUID format, const WICRect* rect, UINT stride, UINT bufferSize,
                         BYTE* buffer) noexcept override;
    // The codec layer keeps each frame it decodes for rectangle requests.
    BOOL ArePixelsResident() noexcept override { return TRUE; }

    // Answered only by frames whose codec decodes at reduced sizes.
    HRESULT CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                       WICBitmapTransformOptions transform, UINT stride, UINT bufferSize,
                       BYTE* buffer) noexcept override;
    HRESULT GetClosestSize(UINT* width, UINT* height) noexcept override;
    HRESULT GetClosestPixelFormat(WICPixelFormatGUID* format) noexcept override;
    // Only the identity: libjpeg flips and turns losslessly only when transcoding.
    HRESULT DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) noexcept override;
    // The frame's top-level metadata blocks one by one; offered by frames that have metadata.
    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetCount(UINT* count) noexcept override;
    HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept override;
    HRESULT GetEnumerator(IEnumUnknown** enumerator) noexcept override;

    bool declines_interface(const rt::guid& id) const noexcept {
        if (id == IWICMetadataBlockReader::iid) return !hasMetadata();
        return id == IWICBitmapSourceTransform::iid && m_divisors.size() < 2;
    }

    // The decoder and index, for the factory's in-place metadata encoder.
    BitmapDecoder* decoder() const noexcept { return m_decoder.get(); }
    UINT index() const noexcept { return m_index; }

private:
    bool hasMetadata() const noexcept;
    const codecs::FrameFacts& facts() const { return m_decoder->frameFacts(m_index); }
    // The layout of a format the codec gives this frame in, if any.
    std::optional<codecs::PixelLayout> decodableLayout(const WICPixelFormatGUID& format);

    const rt::com_ptr<BitmapDecoder> m_decoder;
    const UINT m_index;
    const std::span<const std::uint32_t> m_divisors;  // 1 first; the codec's, alive with the decoder
};

}  // namespace imaging::wic
