#include "component/ImageMetadata/CustomColorPalette.h"

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"

namespace OrvinellComponent::ImageMetadata {

rt::com_array<Windows::UI::Color> ConvertWicColorsToColors(IWICPalette* palette) {
    const std::vector<WICColor> words = ImageInfoReadWriteCore::GetPaletteColors(palette);
    rt::com_array<Windows::UI::Color> colors(static_cast<std::uint32_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const WICColor w = words[i];
        colors[static_cast<std::uint32_t>(i)] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                                 static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
    }
    return colors;
}

}  // namespace OrvinellComponent::ImageMetadata
