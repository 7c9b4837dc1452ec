#pragma once
// A palette's colours, handed over once.
#include "component/ImageMetadata/CustomColorPalette.g.h"
#include "component/ImageMetadata/TakenOnceArray.h"
#include "platform/graphics/Windows.UI.g.h"
#include "platform/imaging/wicapi/IWICPalette.h"

namespace OrvinellComponent::ImageMetadata::implementation {

class CustomColorPalette : public CustomColorPaletteT<CustomColorPalette>, public TakenOnceArray<Windows::UI::Color> {
public:
    using TakenOnceArray::TakenOnceArray;
};

}  // namespace OrvinellComponent::ImageMetadata::implementation

namespace OrvinellComponent::ImageMetadata {

inline CustomColorPalette MakeCustomColorPalette(rt::com_array<Windows::UI::Color> colors) {
    return rt::make<implementation::CustomColorPalette>(std::move(colors));
}

// WIC's 0xAARRGGBB words as colours, in palette order; an unreadable palette gives none.
rt::com_array<Windows::UI::Color> ConvertWicColorsToColors(IWICPalette* palette);

}  // namespace OrvinellComponent::ImageMetadata
