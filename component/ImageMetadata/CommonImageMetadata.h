#pragma once
// The facts a viewer needs first about one frame: pixel size, EXIF orientation and resolution.
// Plain data: setters store what they are given.
#include <cstdint>
#include "component/Core/LockedFields.h"
#include "component/ImageMetadata/CommonImageMetadata.g.h"

namespace OrvinellComponent::ImageMetadata::implementation {

class CommonImageMetadata : public CommonImageMetadataT<CommonImageMetadata>, private Core::LockedFields {
public:
    std::uint32_t Width() const { return Get(m_width); }
    void Width(std::uint32_t value) { Set(m_width, value); }
    std::uint32_t Height() const { return Get(m_height); }
    void Height(std::uint32_t value) { Set(m_height, value); }
    std::uint32_t Orientation() const { return Get(m_orientation); }
    void Orientation(std::uint32_t value) { Set(m_orientation, value); }
    double DpiX() const { return Get(m_dpiX); }
    void DpiX(double value) { Set(m_dpiX, value); }
    double DpiY() const { return Get(m_dpiY); }
    void DpiY(double value) { Set(m_dpiY, value); }

    // One pass through a decoder of its own on the thread pool; nothing is kept between calls.
    static ::Windows::Foundation::IAsyncOperation<::OrvinellComponent::ImageMetadata::CommonImageMetadata>
    LoadFromImageStreamAsync(::Windows::Storage::Streams::IRandomAccessStream stream, std::uint32_t frameIndex,
                             bool useContainerDimensions, bool readDpi);

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_orientation = 0;
    double m_dpiX = 0;
    double m_dpiY = 0;
};

}  // namespace OrvinellComponent::ImageMetadata::implementation
