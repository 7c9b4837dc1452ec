/*
 * Measures the brightest level of an image with a chain of Win2D effects that ends in a histogram.
 * The image is converted to scRGB if needed, scaled down, reduced to luminance in the red channel
 * and gamma-encoded; the bins then go to MaxLuminanceFromHistogram. The effects only describe the
 * work, which Win2D carries out when the histogram is computed.
 */
#include "component/Images/ImageCharacteristicsCalculator.h"

#include <cmath>

#include "component/Images/CustomColorProfile.h"
#include "component/Images/ImageCharacteristicsMath.h"
#include "platform/graphics/CanvasImage.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/GammaTransferEffect.h"
#include "platform/graphics/ScaleEffect.h"
#include "platform/graphics/ValueReference.h"

namespace OrvinellComponent::Images::implementation {

namespace {

using namespace ::Microsoft::Graphics::Canvas;
using namespace ::Microsoft::Graphics::Canvas::Effects;
using Win2DCore::implementation::DeviceWrapper;

// Half floats keep scRGB values above 1.0, which an 8-bit normalized buffer would clip before they
// could be measured.
constexpr auto kHalf = CanvasBufferPrecision::Precision16Float;

double AreaOf(const ICanvasImage& image, const CanvasDevice& device) {
    const auto bounds = image.GetBounds(device);
    return double(bounds.Width) * double(bounds.Height);
}

std::vector<float> LuminanceHistogram(const Win2DCore::DeviceWrapper& wrapper, ICanvasImage image,
                                      const ColorManagementProfile& profile, CanvasColorSpace colorSpace) {
    // An empty result, here and for a device without half-float buffers or histograms, ends as a
    // MaxLuminance of -1.
    if (!wrapper || !image) return {};
    auto& device = DeviceWrapper::From(wrapper);
    if (!device.GetIsBufferPrecisionSupported(static_cast<std::int32_t>(kHalf)) || !device.GetIsHistogramSupported()) return {};
    const CanvasDevice canvasDevice = device.Device();

    if (auto conversion = CreateColorConversionEffectIfNeeded(profile, colorSpace, nullptr, CanvasColorSpace::ScRgb,
                                                              device.GetIsBestQualityColorProfileSupported())) {
        conversion.BufferPrecision(graphics::ToReference(std::optional(kHalf)));
        conversion.Source(image);
        image = conversion;
    }
    // An image of 4096 x 4096 has 16777216 pixels, 64 times the 262144 sampled, so the scale is
    // 1/8 and it is measured at 512 x 512.
    const double scale = HistogramSampleScale(AreaOf(image, canvasDevice));
    if (scale < 1.0) {
        ScaleEffect scaled;
        scaled.Scale({float(scale), float(scale)});
        scaled.InterpolationMode(CanvasImageInterpolation::Linear);
        scaled.BufferPrecision(graphics::ToReference(std::optional(kHalf)));
        scaled.CacheOutput(true);
        scaled.Source(image);
        image = scaled;
    }
    ColorMatrixEffect luminance;
    Matrix5x4 m{};
    // The red output is 0.2126 R + 0.7152 G + 0.0722 B, each weight times 80 / 100000. White at
    // scRGB 1.0 thus gives 0.0008, which is 80 nits as a share of 100000.
    m.M11 = 0.00017008f, m.M21 = 0.00057216f, m.M31 = 0.00005776f, m.M44 = 1.0f;
    luminance.ColorMatrix(m);
    luminance.BufferPrecision(graphics::ToReference(std::optional(kHalf)));
    luminance.Source(image);

    GammaTransferEffect encoded;
    encoded.RedAmplitude(1.0f);
    // Spreads dark levels over more bins: 0.0008 becomes about 0.368, which falls in bin 94 of 256
    // instead of bin 0.
    encoded.RedExponent(kLuminanceEncodingExponent);
    encoded.RedOffset(0.0f);
    encoded.GreenDisable(true);
    encoded.BlueDisable(true);
    encoded.AlphaDisable(true);
    encoded.BufferPrecision(graphics::ToReference(std::optional(kHalf)));
    encoded.Source(luminance);

    const auto bounds = encoded.GetBounds(canvasDevice);
    // Only red carries luminance. The bins are shares of the pixels, not counts.
    const auto bins = CanvasImage::ComputeHistogram(encoded, bounds, canvasDevice, EffectChannelSelect::Red, kHistogramBins);
    return std::vector<float>(bins.begin(), bins.end());
}

}  // namespace

Images::ImageCharacteristicsData CalculateImageCharacteristicsData(const Win2DCore::DeviceWrapper& device, const ICanvasImage& image,
                                                                   const ColorManagementProfile& profile, CanvasColorSpace colorSpace) {
    const auto bins = LuminanceHistogram(device, image, profile, colorSpace);
    auto data = rt::make<ImageCharacteristicsData>();
    data.MaxLuminance(MaxLuminanceFromHistogram(bins));
    return data;
}

Images::ImageCharacteristicsData ImageCharacteristicsCalculator::Calculate(const Win2DCore::DeviceWrapper& device,
                                                                           const ICanvasImage& image,
                                                                           const ColorManagementProfile& profile,
                                                                           CanvasColorSpace colorSpace) {
    return CalculateImageCharacteristicsData(device, image, profile, colorSpace);
}

}  // namespace OrvinellComponent::Images::implementation
