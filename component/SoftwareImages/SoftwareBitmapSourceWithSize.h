#pragma once
// A XAML software-bitmap source with the pixel size of the bitmap it was given.
#include <cstdint>

#include "component/SoftwareImages/SoftwareBitmapSourceWithSize.g.h"

namespace OrvinellComponent::SoftwareImages::implementation {

class SoftwareBitmapSourceWithSize : public SoftwareBitmapSourceWithSizeT<SoftwareBitmapSourceWithSize> {
public:
    using XamlSource = ::Windows::UI::Xaml::Media::Imaging::SoftwareBitmapSource;

    SoftwareBitmapSourceWithSize(std::uint32_t pixelWidth, std::uint32_t pixelHeight, XamlSource source)
        : m_pixelWidth(pixelWidth), m_pixelHeight(pixelHeight), m_source(std::move(source)) {}

    std::uint32_t PixelWidth() const noexcept { return m_pixelWidth; }
    std::uint32_t PixelHeight() const noexcept { return m_pixelHeight; }
    XamlSource Source() const { return m_source; }

private:
    const std::uint32_t m_pixelWidth;
    const std::uint32_t m_pixelHeight;
    const XamlSource m_source;
};

}  // namespace OrvinellComponent::SoftwareImages::implementation
