#pragma once
// The imaging factory. It holds no state: every object it makes stands alone.
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/implements.h"

namespace imaging::wic {

class ImagingFactory : public rt::implements<ImagingFactory, IWICImagingFactory2> {
public:
    HRESULT CreateDecoderFromFilename(LPCWSTR fileName, const GUID* vendor, DWORD desiredAccess,
                                      WICDecodeOptions options, IWICBitmapDecoder** decoder) noexcept override;
    HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                    IWICBitmapDecoder** decoder) noexcept override;
    HRESULT CreateDecoderFromFileHandle(ULONG_PTR file, const GUID* vendor, WICDecodeOptions options,
                                        IWICBitmapDecoder** decoder) noexcept override;
    HRESULT CreateComponentInfo(const CLSID& component, IWICComponentInfo** info) noexcept override;
    HRESULT CreateDecoder(const GUID& containerFormat, const GUID* vendor,
                          IWICBitmapDecoder** decoder) noexcept override;
    HRESULT CreateEncoder(const GUID& containerFormat, const GUID* vendor,
                          IWICBitmapEncoder** encoder) noexcept override;
    HRESULT CreatePalette(IWICPalette** palette) noexcept override;
    HRESULT CreateFormatConverter(IWICFormatConverter** converter) noexcept override;
    HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) noexcept override;
    HRESULT CreateBitmapClipper(IWICBitmapClipper** clipper) noexcept override;
    HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) noexcept override;
    HRESULT CreateStream(IWICStream** stream) noexcept override;
    HRESULT CreateColorContext(IWICColorContext** context) noexcept override;
    HRESULT CreateColorTransformer(IWICColorTransform** transform) noexcept override;
    HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, WICBitmapCreateCacheOption option,
                         IWICBitmap** bitmap) noexcept override;
    HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                   IWICBitmap** bitmap) noexcept override;
    HRESULT CreateBitmapFromSourceRect(IWICBitmapSource* source, UINT x, UINT y, UINT width, UINT height,
                                       IWICBitmap** bitmap) noexcept override;
    HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride, UINT bufferSize,
                                   BYTE* buffer, IWICBitmap** bitmap) noexcept override;
    HRESULT CreateBitmapFromHBITMAP(HBITMAP bitmapHandle, HPALETTE paletteHandle, WICBitmapAlphaChannelOption options,
                                    IWICBitmap** bitmap) noexcept override;
    HRESULT CreateBitmapFromHICON(HICON iconHandle, IWICBitmap** bitmap) noexcept override;
    HRESULT CreateComponentEnumerator(DWORD componentTypes, DWORD options, IEnumUnknown** enumerator) noexcept override;
    HRESULT CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* decoder,
                                                 IWICFastMetadataEncoder** encoder) noexcept override;
    HRESULT CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* frame,
                                                     IWICFastMetadataEncoder** encoder) noexcept override;
    HRESULT CreateQueryWriter(const GUID& metadataFormat, const GUID* vendor,
                              IWICMetadataQueryWriter** writer) noexcept override;
    HRESULT CreateQueryWriterFromReader(IWICMetadataQueryReader* reader, const GUID* vendor,
                                        IWICMetadataQueryWriter** writer) noexcept override;
    HRESULT CreateImageEncoder(graphics::ID2D1Device* device, IWICImageEncoder** encoder) noexcept override;
};

}  // namespace imaging::wic
