#pragma once
// An encoder writing one container into a stream, and the enumerations of its options.
#include "platform/imaging/wicapi/IWICBitmapFrameEncode.h"
#include "platform/storage/IStream.h"

struct IWICBitmapEncoderInfo;

enum WICBitmapEncoderCacheOption : std::int32_t {
    WICBitmapEncoderCacheInMemory = 0,
    WICBitmapEncoderCacheTempFile = 1,
    WICBitmapEncoderNoCache = 2,
};

// The "FilterOption" values of the PNG encoder.
enum WICPngFilterOption : std::int32_t {
    WICPngFilterUnspecified = 0,
    WICPngFilterNone = 1,
    WICPngFilterSub = 2,
    WICPngFilterUp = 3,
    WICPngFilterAverage = 4,
    WICPngFilterPaeth = 5,
    WICPngFilterAdaptive = 6,
};

// The "JpegYCrCbSubsampling" values of the JPEG encoder.
enum WICHeifCompressionOption : std::int32_t {
    WICHeifCompressionDontCare = 0,
    WICHeifCompressionNone = 1,
    WICHeifCompressionHEVC = 2,
    WICHeifCompressionAV1 = 3,
    WICHeifCompressionJpegXL = 4,
};

enum WICTiffCompressionOption : std::int32_t {
    WICTiffCompressionDontCare = 0,
    WICTiffCompressionNone = 1,
    WICTiffCompressionCCITT3 = 2,
    WICTiffCompressionCCITT4 = 3,
    WICTiffCompressionLZW = 4,
    WICTiffCompressionRLE = 5,
    WICTiffCompressionZIP = 6,
    WICTiffCompressionLZWHDifferencing = 7,
};

enum WICJpegYCrCbSubsamplingOption : std::int32_t {
    WICJpegYCrCbSubsamplingDefault = 0,
    WICJpegYCrCbSubsampling420 = 1,
    WICJpegYCrCbSubsampling422 = 2,
    WICJpegYCrCbSubsampling444 = 3,
    WICJpegYCrCbSubsampling440 = 4,
};

struct IWICBitmapEncoder : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000103-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cacheOption) noexcept = 0;
    virtual HRESULT GetContainerFormat(GUID* containerFormat) noexcept = 0;
    virtual HRESULT GetEncoderInfo(IWICBitmapEncoderInfo** encoderInfo) noexcept = 0;
    virtual HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) noexcept = 0;
    virtual HRESULT SetPalette(IWICPalette* palette) noexcept = 0;
    virtual HRESULT SetThumbnail(IWICBitmapSource* thumbnail) noexcept = 0;
    virtual HRESULT SetPreview(IWICBitmapSource* preview) noexcept = 0;
    // encoderOptions may be null; otherwise it receives the bag the frame's Initialize reads.
    virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) noexcept = 0;
    virtual HRESULT Commit() noexcept = 0;
    virtual HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept = 0;
};
