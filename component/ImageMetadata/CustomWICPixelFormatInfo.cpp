#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"

#include "component/ImageInfoReadWriteCore/WicValues.h"

namespace OrvinellComponent::ImageMetadata {

namespace {

constexpr std::uint32_t kDxgiBc1 = 71, kDxgiBc2 = 74, kDxgiBc3 = 77;

CustomWICPixelFormatInfo MakeInfo(implementation::PixelFormatFactsSnapshot facts) {
    return rt::make<implementation::CustomWICPixelFormatInfo>(std::move(facts));
}

}  // namespace

CustomWICPixelFormatInfo MakeCustomWICPixelFormatInfoFromWicFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    ImageInfoReadWriteCore::PixelFormatInfoOnDemand info(rt::com_ptr<IWICImagingFactory>(factory), format);
    return BuildCustomWICPixelFormatInfo(info);
}

CustomWICPixelFormatInfo BuildCustomWICPixelFormatInfo(ImageInfoReadWriteCore::PixelFormatInfoOnDemand& info) {
    if (!info.IsKnownFormat()) return CustomWICPixelFormatInfo(nullptr);
    return ImageInfoReadWriteCore::OptionalRead(
        [&] {
            implementation::PixelFormatFactsSnapshot facts;
            facts.bitsPerPixel = info.BitsPerPixel();
            facts.channelCount = info.ChannelCount();
            facts.supportsTransparency = info.SupportsTransparency();
            const std::uint32_t representation = info.NumericRepresentation();
            facts.numericRepresentation = representation >= 1 && representation <= 5
                                              ? static_cast<CustomWICPixelFormatNumericRepresentation>(representation)
                                              : CustomWICPixelFormatNumericRepresentation::Unspecified;
            facts.isCmyk = info.IsCmyk();
            info.LoadBitsPerChannel();
            facts.bitsPerChannel = info.BitsPerChannel();
            facts.maxBitsPerChannel = info.MaxBitsPerChannel();
            return MakeInfo(std::move(facts));
        },
        CustomWICPixelFormatInfo(nullptr));
}

CustomWICPixelFormatInfo MakeCustomWICPixelFormatInfoFromDdsParameters(const WICDdsParameters& parameters) {
    implementation::PixelFormatFactsSnapshot facts;
    facts.channelCount = 4;
    facts.supportsTransparency = true;
    facts.numericRepresentation = CustomWICPixelFormatNumericRepresentation::UnsignedInteger;
    switch (parameters.DxgiFormat) {
    case kDxgiBc1:
        facts.bitsPerPixel = 16;
        if (parameters.AlphaMode == WICDdsAlphaModeStraight || parameters.AlphaMode == WICDdsAlphaModePremultiplied) {
            facts.bitsPerChannel = {5, 5, 5, 1};
        } else {
            facts.bitsPerChannel = {5, 6, 5};
            facts.channelCount = 3;
            facts.supportsTransparency = false;
        }
        break;
    case kDxgiBc2:
        facts.bitsPerPixel = 20;
        facts.bitsPerChannel = {5, 6, 5, 4};
        break;
    case kDxgiBc3:
        facts.bitsPerPixel = 24;
        facts.bitsPerChannel = {5, 6, 5, 8};
        break;
    default:
        return CustomWICPixelFormatInfo(nullptr);
    }
    return MakeInfo(std::move(facts));
}

bool DoesPixelFormatMatchColorProfile(const ICustomWICPixelFormatInfo& format, const ICustomColorProfileInfo& profile) {
    if (!format || !profile) return false;
    const bool indexed = format.NumericRepresentation() == CustomWICPixelFormatNumericRepresentation::Indexed;
    switch (profile.ColorSpaceType()) {
    case CustomColorProfileColorSpaceType::Rgb:
        if (format.IsCmyk()) return false;
        return format.ChannelCount() == 3 || format.ChannelCount() == 4 || indexed;
    case CustomColorProfileColorSpaceType::Gray:
        return format.ChannelCount() == 1 && !indexed;
    case CustomColorProfileColorSpaceType::Cmyk:
        return format.IsCmyk();
    default:
        return false;
    }
}

}  // namespace OrvinellComponent::ImageMetadata
