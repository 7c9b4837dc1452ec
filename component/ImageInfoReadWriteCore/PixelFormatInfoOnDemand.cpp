#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"

#include <algorithm>
#include <bit>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/PixelFormats.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

namespace {

const std::vector<std::uint32_t> kTenBitChannels{10, 10, 10, 2};

}  // namespace

PixelFormatInfoOnDemand::PixelFormatInfoOnDemand(rt::com_ptr<IWICImagingFactory> factory, const WICPixelFormatGUID& format)
    : m_pixelFormat(format), m_factory(std::move(factory)) {}

std::shared_ptr<PixelFormatInfoOnDemand> PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo() {
    std::shared_ptr<PixelFormatInfoOnDemand> info(new PixelFormatInfoOnDemand());
    info->m_pixelFormat = GUID_WICPixelFormat32bppBGRA;
    info->m_infoLoaded = true;
    info->m_bitsPerPixel = 32;
    info->m_channelCount = 4;
    info->m_supportsTransparency = 1;
    info->m_bitsPerChannelLoaded = true;
    info->m_bitsPerChannel = {8, 8, 8, 8};
    info->m_maxBitsPerChannel = 8;
    info->m_numericRepresentation = WICPixelFormatNumericRepresentationUnsignedInteger;
    info->m_isCmyk = false;
    info->m_knownFormat = 1;
    return info;
}

bool PixelFormatInfoOnDemand::IsTenBitFormat() const noexcept {
    return m_pixelFormat == GUID_WICPixelFormat32bppRGBA1010102 || m_pixelFormat == GUID_WICPixelFormat32bppRGBA1010102XR ||
           m_pixelFormat == GUID_WICPixelFormat32bppR10G10B10A2 || m_pixelFormat == GUID_WICPixelFormat32bppR10G10B10A2HDR10;
}

IWICPixelFormatInfo2* PixelFormatInfoOnDemand::Info() {
    if (!m_infoLoaded) {
        m_infoLoaded = true;
        if (m_factory)
            m_info = OptionalRead([&] { return GetPixelFormatInfo(m_factory.get(), m_pixelFormat); },
                                  rt::com_ptr<IWICPixelFormatInfo2>{});
    }
    return m_info.get();
}

std::uint32_t PixelFormatInfoOnDemand::LoadFact(std::optional<std::uint32_t>& fact,
                                               HRESULT (*ask)(IWICPixelFormatInfo2*, std::uint32_t*),
                                               std::uint32_t tenBitAnswer) {
    if (!fact) {
        std::uint32_t value = 0;
        if (auto* info = Info()) {
            if (ask(info, &value) < 0) value = 0;
        } else if (IsTenBitFormat()) {
            value = tenBitAnswer;
        }
        fact = value;
    }
    return *fact;
}

std::uint32_t PixelFormatInfoOnDemand::BitsPerPixel() {
    return LoadFact(m_bitsPerPixel, [](IWICPixelFormatInfo2* info, std::uint32_t* value) { return info->GetBitsPerPixel(value); }, 32);
}

std::uint32_t PixelFormatInfoOnDemand::ChannelCount() {
    return LoadFact(m_channelCount, [](IWICPixelFormatInfo2* info, std::uint32_t* value) { return info->GetChannelCount(value); }, 4);
}

bool PixelFormatInfoOnDemand::SupportsTransparency() {
    return LoadFact(
               m_supportsTransparency,
               [](IWICPixelFormatInfo2* info, std::uint32_t* value) {
                   BOOL supports = FALSE;
                   const HRESULT hr = info->SupportsTransparency(&supports);
                   *value = supports ? 1 : 0;
                   return hr;
               },
               1) != 0;
}

std::uint32_t PixelFormatInfoOnDemand::NumericRepresentation() {
    return LoadFact(
        m_numericRepresentation,
        [](IWICPixelFormatInfo2* info, std::uint32_t* value) {
            WICPixelFormatNumericRepresentation representation = WICPixelFormatNumericRepresentationUnspecified;
            const HRESULT hr = info->GetNumericRepresentation(&representation);
            *value = static_cast<std::uint32_t>(representation);
            return hr;
        },
        WICPixelFormatNumericRepresentationUnsignedInteger);
}

bool PixelFormatInfoOnDemand::IsCmyk() {
    if (!m_isCmyk) m_isCmyk = IsCmykPixelFormat(m_pixelFormat);
    return *m_isCmyk;
}

void PixelFormatInfoOnDemand::LoadBitsPerChannel() {
    if (m_bitsPerChannelLoaded) return;
    m_bitsPerChannelLoaded = true;
    auto* info = Info();
    if (!info) {
        if (IsTenBitFormat()) m_bitsPerChannel = kTenBitChannels;
        return;
    }
    UINT channels = 0;
    if (info->GetChannelCount(&channels) < 0) return;
    std::vector<std::uint32_t> bits(channels, 0);
    std::vector<BYTE> mask;
    for (UINT channel = 0; channel < channels; ++channel) {
        UINT size = 0;
        if (info->GetChannelMask(channel, 0, nullptr, &size) < 0) return;
        if (size == 0) continue;
        mask.assign(size, 0);
        UINT actual = 0;
        if (info->GetChannelMask(channel, size, mask.data(), &actual) < 0) return;
        for (BYTE b : mask) bits[channel] += static_cast<std::uint32_t>(std::popcount(b));
    }
    m_bitsPerChannel = std::move(bits);
}

std::uint32_t PixelFormatInfoOnDemand::MaxBitsPerChannel() {
    if (!m_maxBitsPerChannel) {
        LoadBitsPerChannel();
        m_maxBitsPerChannel = m_bitsPerChannel.empty() ? 0 : *std::max_element(m_bitsPerChannel.begin(), m_bitsPerChannel.end());
    }
    return *m_maxBitsPerChannel;
}

bool PixelFormatInfoOnDemand::IsKnownFormat() {
    if (m_knownFormat == 0) m_knownFormat = Info() || IsTenBitFormat() ? 1 : -1;
    return m_knownFormat == 1;
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
