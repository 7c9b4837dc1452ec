#pragma once
// A pixel format's facts, each asked of WIC the first time it is needed and kept. One operation
// uses an object at a time; it has no lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

class PixelFormatInfoOnDemand {
public:
    PixelFormatInfoOnDemand(rt::com_ptr<IWICImagingFactory> factory, const WICPixelFormatGUID& format);

    // 32bppBGRA with every fact preset; asks nothing of WIC.
    static std::shared_ptr<PixelFormatInfoOnDemand> MakeBgra32PixelFormatInfo();

    const WICPixelFormatGUID& PixelFormat() const noexcept { return m_pixelFormat; }
    std::uint32_t BitsPerPixel();
    std::uint32_t ChannelCount();
    bool SupportsTransparency();
    std::uint32_t NumericRepresentation();
    bool IsCmyk();
    // Fills BitsPerChannel once; empty when WIC could not tell.
    void LoadBitsPerChannel();
    const std::vector<std::uint32_t>& BitsPerChannel() const noexcept { return m_bitsPerChannel; }
    std::uint32_t MaxBitsPerChannel();
    // WIC describes the format, or it is one of the four ten-bit formats WIC may not describe.
    bool IsKnownFormat();
    // The component information, or null when WIC does not know the format or there is no factory.
    IWICPixelFormatInfo2* Info();

private:
    PixelFormatInfoOnDemand() = default;

    // One WIC fact, or the ten-bit formats' built-in answer when there is no component information.
    std::uint32_t LoadFact(std::optional<std::uint32_t>& fact, HRESULT (*ask)(IWICPixelFormatInfo2*, std::uint32_t*),
                           std::uint32_t tenBitAnswer);
    bool IsTenBitFormat() const noexcept;

    WICPixelFormatGUID m_pixelFormat{};
    rt::com_ptr<IWICImagingFactory> m_factory;
    bool m_infoLoaded = false;
    rt::com_ptr<IWICPixelFormatInfo2> m_info;
    std::optional<std::uint32_t> m_bitsPerPixel;
    std::optional<std::uint32_t> m_channelCount;
    std::optional<std::uint32_t> m_supportsTransparency;
    bool m_bitsPerChannelLoaded = false;
    std::vector<std::uint32_t> m_bitsPerChannel;
    std::optional<std::uint32_t> m_maxBitsPerChannel;
    std::optional<std::uint32_t> m_numericRepresentation;
    std::optional<bool> m_isCmyk;
    std::int32_t m_knownFormat = 0;  // 0 not decided, 1 known, -1 unknown
};

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
