#pragma once
// An immutable snapshot of a pixel format's facts, handed to the application.
#include <cstdint>
#include <vector>

#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"

#include "component/ImageMetadata/CustomColorProfileInfo.g.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.g.h"
#include "platform/imaging/wicapi/IWICDdsDecoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageMetadata::implementation {

struct PixelFormatFactsSnapshot {
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t channelCount = 0;
    bool supportsTransparency = false;
    std::vector<std::uint32_t> bitsPerChannel;
    std::uint32_t maxBitsPerChannel = 0;
    CustomWICPixelFormatNumericRepresentation numericRepresentation = CustomWICPixelFormatNumericRepresentation::Unspecified;
    bool isCmyk = false;
};

class CustomWICPixelFormatInfo : public CustomWICPixelFormatInfoT<CustomWICPixelFormatInfo> {
public:
    explicit CustomWICPixelFormatInfo(PixelFormatFactsSnapshot facts) : m_facts(std::move(facts)) {}

    std::uint32_t BitsPerPixel() const noexcept { return m_facts.bitsPerPixel; }
    std::uint32_t ChannelCount() const noexcept { return m_facts.channelCount; }
    bool SupportsTransparency() const noexcept { return m_facts.supportsTransparency; }
    // A fresh copy for each call: the caller owns it.
    rt::com_array<std::uint32_t> BitsPerChannel() const {
        return rt::com_array<std::uint32_t>(m_facts.bitsPerChannel.begin(), m_facts.bitsPerChannel.end());
    }
    std::uint32_t MaxBitsPerChannel() const noexcept { return m_facts.maxBitsPerChannel; }
    CustomWICPixelFormatNumericRepresentation NumericRepresentation() const noexcept { return m_facts.numericRepresentation; }
    bool IsCmyk() const noexcept { return m_facts.isCmyk; }

private:
    const PixelFormatFactsSnapshot m_facts;
};

}  // namespace OrvinellComponent::ImageMetadata::implementation

namespace OrvinellComponent::ImageMetadata {

CustomWICPixelFormatInfo MakeCustomWICPixelFormatInfoFromWicFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format);
// Null for a format WIC does not describe (other than the four ten-bit formats) or a failing read.
CustomWICPixelFormatInfo BuildCustomWICPixelFormatInfo(ImageInfoReadWriteCore::PixelFormatInfoOnDemand& info);
// The block-compressed DDS formats BC1 (71), BC2 (74) and BC3 (77) by DXGI format and DDS alpha
// mode; null for any other format.
CustomWICPixelFormatInfo MakeCustomWICPixelFormatInfoFromDdsParameters(const WICDdsParameters& parameters);

// Whether a profile's colour model suits the format; false when either is null.
bool DoesPixelFormatMatchColorProfile(const ICustomWICPixelFormatInfo& format, const ICustomColorProfileInfo& profile);

}  // namespace OrvinellComponent::ImageMetadata
