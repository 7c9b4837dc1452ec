#pragma once
// A decoder over one stream of a container, and the frames it hands out.
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/storage/IStream.h"

struct IWICBitmapDecoderInfo;

enum WICBitmapDecoderCapabilities : DWORD {
    WICBitmapDecoderCapabilitySameEncoder = 0x1,
    WICBitmapDecoderCapabilityCanDecodeAllImages = 0x2,
    WICBitmapDecoderCapabilityCanDecodeSomeImages = 0x4,
    WICBitmapDecoderCapabilityCanEnumerateMetadata = 0x8,
    WICBitmapDecoderCapabilityCanDecodeThumbnail = 0x10,
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
    static constexpr rt::guid iid{"3B16811B-6A43-4EC9-A813-3D930C13B940"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept = 0;
    // count 0 with a null array asks for the number of contexts; otherwise fills up to count
    // caller-created contexts.
    virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept = 0;
    virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) noexcept = 0;
};

struct IWICBitmapDecoder : rt::abi::IUnknown {
    static constexpr rt::guid iid{"9EDDE9E7-8DEE-47EA-99DF-E6FAF2ED44BF"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT QueryCapability(IStream* stream, DWORD* capability) noexcept = 0;
    virtual HRESULT Initialize(IStream* stream, WICDecodeOptions options) noexcept = 0;
    virtual HRESULT GetContainerFormat(GUID* containerFormat) noexcept = 0;
    virtual HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** decoderInfo) noexcept = 0;
    virtual HRESULT CopyPalette(IWICPalette* palette) noexcept = 0;
    virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept = 0;
    virtual HRESULT GetPreview(IWICBitmapSource** preview) noexcept = 0;
    virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept = 0;
    virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) noexcept = 0;
    virtual HRESULT GetFrameCount(UINT* count) noexcept = 0;
    virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) noexcept = 0;
};
