#pragma once
// Estimates how bright an image gets: converted to scRGB, scaled down, turned into encoded
// luminance, and read off a 256-bin histogram.
#include "component/Images/ImageCharacteristicsCalculator.g.h"
#include "component/Images/ImageCharacteristicsData.h"
#include "component/Win2DCore/DeviceWrapper.h"

namespace OrvinellComponent::Images::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;

struct ImageCharacteristicsCalculator {
    static Images::ImageCharacteristicsData Calculate(const Win2DCore::DeviceWrapper& device, const ICanvasImage& image,
                                                      const ColorManagementProfile& profile, CanvasColorSpace colorSpace);
};

// Always a new record; MaxLuminance -1 when nothing could be measured.
Images::ImageCharacteristicsData CalculateImageCharacteristicsData(const Win2DCore::DeviceWrapper& device, const ICanvasImage& image,
                                                                   const ColorManagementProfile& profile, CanvasColorSpace colorSpace);

}  // namespace OrvinellComponent::Images::implementation
