#pragma once
// Everything about one export. The exporter reads the fields one at a time while it runs, so a
// change made meanwhile reaches the steps that read after it.
#include <cstdint>

#include "component/Core/LockedFields.h"
#include "component/Effects/EffectAssetCache.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.g.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// One get/put pair over a field of the record's own lock.
#define ORV_EXPORT_OPTION(Type, Name, member) \
    Type Name() const { return Get(member); } \
    void Name(const Type& value) { Set(member, value); }

class CustomExportOptions : public CustomExportOptionsT<CustomExportOptions>, private Core::LockedFields {
public:
    using OutputFormatType = ImageEncodingCore::CustomWICOutputFormat;
    using FrameOptionsList = ::Windows::Foundation::Collections::IVectorView<ImageEncoding::CustomExportFrameOptions>;
    using OptionMap = ::Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;
    using Color = ::Windows::UI::Color;
    using FrameIndexReference = ::Windows::Foundation::IReference<std::uint32_t>;

    CustomExportOptions();

    ORV_EXPORT_OPTION(bool, ModifyMetadataOnly, m_modifyMetadataOnly)
    ORV_EXPORT_OPTION(OutputFormatType, OutputFormat, m_outputFormat)
    ORV_EXPORT_OPTION(FrameOptionsList, FrameOptions, m_frameOptions)
    ORV_EXPORT_OPTION(CustomExportInterpolationMode, InterpolationMode, m_interpolationMode)
    ORV_EXPORT_OPTION(CustomExportPreserveMetadata, PreserveMetadata, m_preserveMetadata)
    ORV_EXPORT_OPTION(OptionMap, EncoderOptions, m_encoderOptions)
    ORV_EXPORT_OPTION(CustomExportColorProfileOption, ColorProfileOption, m_colorProfileOption)
    ORV_EXPORT_OPTION(std::uint32_t, EmbeddedThumbnailMaxSize, m_embeddedThumbnailMaxSize)
    ORV_EXPORT_OPTION(Color, BackgroundColor, m_backgroundColor)
    ORV_EXPORT_OPTION(CustomExportPixelFormat, PixelFormat, m_pixelFormat)
    ORV_EXPORT_OPTION(bool, PreferPixelFormatWithTransparency, m_preferPixelFormatWithTransparency)
    ORV_EXPORT_OPTION(double, DpiX, m_dpiX)
    ORV_EXPORT_OPTION(double, DpiY, m_dpiY)
    ORV_EXPORT_OPTION(CustomExportColorPalette, OutputColorPalette, m_outputColorPalette)
    ORV_EXPORT_OPTION(bool, RawGifFrames, m_rawGifFrames)
    ORV_EXPORT_OPTION(CustomGifFrameDisposalMethod, GifFrameDisposalMethod, m_gifFrameDisposalMethod)
    ORV_EXPORT_OPTION(FrameIndexReference, FrameIndex, m_frameIndex)
    ORV_EXPORT_OPTION(bool, IgnoreColorProfileIfDoesNotMatchPixelFormat, m_ignoreColorProfileIfDoesNotMatchPixelFormat)
    ORV_EXPORT_OPTION(CustomImageProcessingColorSpace, ImageProcessingColorSpace, m_imageProcessingColorSpace)
    ORV_EXPORT_OPTION(CustomImageProcessingBufferPrecision, ImageProcessingBufferPrecision,
                      m_imageProcessingBufferPrecision)
    ORV_EXPORT_OPTION(bool, BufferPrecisionAtLeastImagePrecision, m_bufferPrecisionAtLeastImagePrecision)
    ORV_EXPORT_OPTION(CustomTreatImageAsHdr, TreatImageAsHdr, m_treatImageAsHdr)
    ORV_EXPORT_OPTION(float, ImageProcessingSdrLuminance, m_imageProcessingSdrLuminance)
    ORV_EXPORT_OPTION(float, DefaultHdrReferenceLuminance, m_defaultHdrReferenceLuminance)
    ORV_EXPORT_OPTION(CustomExportHdrToneMapping, HdrToneMapping, m_hdrToneMapping)
    ORV_EXPORT_OPTION(ImageEncoding::CustomExportEffectChainData, EffectChainData, m_effectChainData)
    ORV_EXPORT_OPTION(Effects::EffectAssetCache, EffectAssetCache, m_effectAssetCache)
    ORV_EXPORT_OPTION(bool, IgnoreEffectAssetColorProfile, m_ignoreEffectAssetColorProfile)

private:
    bool m_modifyMetadataOnly = false;
    OutputFormatType m_outputFormat = OutputFormatType::Auto;
    FrameOptionsList m_frameOptions{nullptr};  // an empty list, made by the constructor
    CustomExportInterpolationMode m_interpolationMode = CustomExportInterpolationMode::HighQualityCubic;
    CustomExportPreserveMetadata m_preserveMetadata = CustomExportPreserveMetadata::CommonProperties;
    OptionMap m_encoderOptions{nullptr};
    CustomExportColorProfileOption m_colorProfileOption = CustomExportColorProfileOption::Automatic;
    std::uint32_t m_embeddedThumbnailMaxSize = 0;
    Color m_backgroundColor{0, 255, 255, 255};  // the platform's Transparent
    CustomExportPixelFormat m_pixelFormat = CustomExportPixelFormat::Automatic;
    bool m_preferPixelFormatWithTransparency = false;
    double m_dpiX = 0.0;
    double m_dpiY = 0.0;
    CustomExportColorPalette m_outputColorPalette = CustomExportColorPalette::Automatic;
    bool m_rawGifFrames = false;
    CustomGifFrameDisposalMethod m_gifFrameDisposalMethod = CustomGifFrameDisposalMethod::Automatic;
    FrameIndexReference m_frameIndex{nullptr};
    bool m_ignoreColorProfileIfDoesNotMatchPixelFormat = true;
    CustomImageProcessingColorSpace m_imageProcessingColorSpace = CustomImageProcessingColorSpace::ImageSpace;
    CustomImageProcessingBufferPrecision m_imageProcessingBufferPrecision =
        CustomImageProcessingBufferPrecision::Automatic;
    bool m_bufferPrecisionAtLeastImagePrecision = true;
    CustomTreatImageAsHdr m_treatImageAsHdr = CustomTreatImageAsHdr::AnyHdr;
    float m_imageProcessingSdrLuminance = 0.0F;
    float m_defaultHdrReferenceLuminance = 0.0F;
    CustomExportHdrToneMapping m_hdrToneMapping = CustomExportHdrToneMapping::None;
    ImageEncoding::CustomExportEffectChainData m_effectChainData{nullptr};
    Effects::EffectAssetCache m_effectAssetCache{nullptr};
    bool m_ignoreEffectAssetColorProfile = false;
};

#undef ORV_EXPORT_OPTION

}  // namespace OrvinellComponent::ImageEncoding::implementation
