#pragma once
// The imaging factory: the entry point that makes decoders, bitmaps, palettes, colour contexts
// and the pixel-pulling transforms.
#include <cstdint>

#include "platform/imaging/wicapi/IWICBitmap.h"
#include "platform/imaging/wicapi/IWICBitmapDecoder.h"
#include "platform/imaging/wicapi/IWICComponentInfo.h"
#include "platform/runtime/api.h"

// Declared with the transforms that implement them.
struct IWICBitmapEncoder;
struct IWICFormatConverter;
struct IWICBitmapScaler;
struct IWICBitmapClipper;
struct IWICBitmapFlipRotator;
struct IWICStream;
struct IWICColorTransform;
struct IWICFastMetadataEncoder;
struct IWICMetadataQueryWriter;
struct IWICImageEncoder;
struct IEnumUnknown;
namespace graphics {
struct ID2D1Device;
}
using HBITMAP = void*;
using HPALETTE = void*;
using HICON = void*;
using ULONG_PTR = std::uintptr_t;

enum WICBitmapAlphaChannelOption : std::int32_t {
    WICBitmapUseAlpha = 0,
    WICBitmapUsePremultipliedAlpha = 1,
    WICBitmapIgnoreAlpha = 2,
};

struct IWICImagingFactory : rt::abi::IUnknown {
    static constexpr rt::guid iid{"EC5EC8A9-C395-4314-9C77-54D7A935FF70"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT CreateDecoderFromFilename(LPCWSTR fileName, const GUID* vendor, DWORD desiredAccess,
                                              WICDecodeOptions options, IWICBitmapDecoder** decoder) noexcept = 0;
    virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                            IWICBitmapDecoder** decoder) noexcept = 0;
    virtual HRESULT CreateDecoderFromFileHandle(ULONG_PTR file, const GUID* vendor, WICDecodeOptions options,
                                                IWICBitmapDecoder** decoder) noexcept = 0;
    virtual HRESULT CreateComponentInfo(const CLSID& component, IWICComponentInfo** info) noexcept = 0;
    virtual HRESULT CreateDecoder(const GUID& containerFormat, const GUID* vendor,
                                  IWICBitmapDecoder** decoder) noexcept = 0;
    virtual HRESULT CreateEncoder(const GUID& containerFormat, const GUID* vendor,
                                  IWICBitmapEncoder** encoder) noexcept = 0;
    virtual HRESULT CreatePalette(IWICPalette** palette) noexcept = 0;
    virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) noexcept = 0;
    virtual HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) noexcept = 0;
    virtual HRESULT CreateBitmapClipper(IWICBitmapClipper** clipper) noexcept = 0;
    virtual HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) noexcept = 0;
    virtual HRESULT CreateStream(IWICStream** stream) noexcept = 0;
    virtual HRESULT CreateColorContext(IWICColorContext** context) noexcept = 0;
    virtual HRESULT CreateColorTransformer(IWICColorTransform** transform) noexcept = 0;
    virtual HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format,
                                 WICBitmapCreateCacheOption option, IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                           IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateBitmapFromSourceRect(IWICBitmapSource* source, UINT x, UINT y, UINT width, UINT height,
                                               IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                           UINT bufferSize, BYTE* buffer, IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateBitmapFromHBITMAP(HBITMAP bitmapHandle, HPALETTE paletteHandle,
                                            WICBitmapAlphaChannelOption options, IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateBitmapFromHICON(HICON iconHandle, IWICBitmap** bitmap) noexcept = 0;
    virtual HRESULT CreateComponentEnumerator(DWORD componentTypes, DWORD options,
                                              IEnumUnknown** enumerator) noexcept = 0;
    virtual HRESULT CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* decoder,
                                                         IWICFastMetadataEncoder** encoder) noexcept = 0;
    virtual HRESULT CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* frame,
                                                             IWICFastMetadataEncoder** encoder) noexcept = 0;
    virtual HRESULT CreateQueryWriter(const GUID& metadataFormat, const GUID* vendor,
                                      IWICMetadataQueryWriter** writer) noexcept = 0;
    virtual HRESULT CreateQueryWriterFromReader(IWICMetadataQueryReader* reader, const GUID* vendor,
                                                IWICMetadataQueryWriter** writer) noexcept = 0;
};

struct IWICImagingFactory2 : IWICImagingFactory {
    static constexpr rt::guid iid{"7B816B45-1996-4476-B132-DE9E247C8AF0"};
    using base_interface = IWICImagingFactory;
    virtual HRESULT CreateImageEncoder(graphics::ID2D1Device* device, IWICImageEncoder** encoder) noexcept = 0;
};

#include "platform/runtime/combaseapi.h"
