/*
 * Checks sizes, formats and data from callers and turns them into renderer bitmaps wrapped as
 * CanvasBitmap objects. Both factories go through NewPixels first, which validates the arguments
 * and hands back the device with a new bitmap; they then check the length of their data, copy it
 * in and wrap the result. The helpers for dips and colours also serve the base class template,
 * which reads and writes existing bitmaps with them.
 */
#include "platform/graphics/CanvasBitmap.h"

#include <cmath>

#include "platform/graphics/CanvasDevice.h"

namespace Microsoft::Graphics::Canvas::implementation {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

std::int32_t DipsToPixels(float dips, float dpi, CanvasDpiRounding rounding) {
    // 100 dips at 144 DPI give 150 pixels. The product is taken in double, so large floats do not
    // overflow before the range check.
    const double pixels = double(dips) * dpi / kDefaultDpi;
    double rounded = rounding == CanvasDpiRounding::Floor     ? std::floor(pixels)
                     : rounding == CanvasDpiRounding::Ceiling ? std::ceil(pixels)
                                                              : std::round(pixels);
    // Converting a double outside the range of int32_t is undefined behaviour, so infinities, NaN
    // and large values are refused before the cast. INT32_MIN is refused too, since its magnitude
    // exceeds INT32_MAX.
    if (!std::isfinite(rounded) || std::fabs(rounded) > double(INT32_MAX)) rt::throw_hresult(E_INVALIDARG);
    return std::int32_t(rounded);
}

void ColorsToBgra(const ::Windows::UI::Color* colors, std::size_t count, std::uint8_t* bytes) noexcept {
    for (std::size_t i = 0; i < count; ++i, bytes += 4) {
        bytes[0] = colors[i].B;
        bytes[1] = colors[i].G;
        bytes[2] = colors[i].R;
        bytes[3] = colors[i].A;
    }
}

rt::com_array<::Windows::UI::Color> BgraToColors(const std::vector<std::uint8_t>& bytes) {
    // Bytes left over after the last whole group of four are ignored. The bytes 10, 20, 30, 255
    // become A 255, R 30, G 20, B 10.
    rt::com_array<::Windows::UI::Color> colors(std::uint32_t(bytes.size() / 4));
    for (std::uint32_t i = 0; i < colors.size(); ++i) {
        const std::uint8_t* p = bytes.data() + std::size_t(i) * 4;
        colors.data()[i] = {p[3], p[2], p[1], p[0]};
    }
    return colors;
}

std::pair<Canvas::CanvasDevice, std::shared_ptr<gfx::render::Bitmap>> CanvasBitmap::NewPixels(
    const ICanvasResourceCreator& resourceCreator, std::int32_t widthInPixels, std::int32_t heightInPixels,
    DirectXPixelFormat format, float dpi, CanvasAlphaMode alpha) {
    if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
    Canvas::CanvasDevice device = resourceCreator.Device();
    if (!device) rt::throw_hresult(E_INVALIDARG);
    const auto renderFormat = static_cast<gfx::render::DxgiFormat>(format);
    const std::int32_t maxSize = device.MaximumBitmapSizeInPixels();
    // Runs before any pixels are allocated. NaN needs isfinite, as it would pass the test dpi <=
    // 0, and the unsigned comparison of alpha refuses negative values along with those above
    // Ignore.
    if (gfx::render::bytesPerPixel(renderFormat) == 0 || !device.IsPixelFormatSupported(format) || widthInPixels <= 0 ||
        heightInPixels <= 0 || widthInPixels > maxSize || heightInPixels > maxSize || !std::isfinite(dpi) || dpi <= 0 ||
        static_cast<std::uint32_t>(alpha) > static_cast<std::uint32_t>(CanvasAlphaMode::Ignore))
        rt::throw_hresult(E_INVALIDARG);
    auto pixels = gfx::render::Bitmap::create(std::uint32_t(widthInPixels), std::uint32_t(heightInPixels), renderFormat,
                                              static_cast<gfx::render::AlphaMode>(alpha));
    return {std::move(device), std::move(pixels)};
}

Canvas::CanvasBitmap CanvasBitmap::CreateFromBytes(const ICanvasResourceCreator& resourceCreator, rt::array_view<std::uint8_t> bytes,
                                                   std::int32_t widthInPixels, std::int32_t heightInPixels,
                                                   DirectXPixelFormat format, float dpi, CanvasAlphaMode alpha) {
    auto [device, pixels] = NewPixels(resourceCreator, widthInPixels, heightInPixels, format, dpi, alpha);
    // Rows are expected tightly packed: 3 by 2 pixels of 4 bytes need 2 * 12 = 24 bytes, and any
    // beyond that are ignored.
    const std::size_t stride = gfx::render::bytesPerPixel(pixels->format()) * std::size_t(widthInPixels);
    if (bytes.size() < stride * std::size_t(heightInPixels)) rt::throw_hresult(E_INVALIDARG);
    pixels->copyFromMemory({0, 0, widthInPixels, heightInPixels}, {bytes.data(), bytes.size()}, stride);
    return rt::make<CanvasBitmap>(std::move(device), std::move(pixels), dpi);
}

Canvas::CanvasBitmap CanvasBitmap::CreateFromColors(const ICanvasResourceCreator& resourceCreator,
                                                    rt::array_view<::Windows::UI::Color> colors, std::int32_t widthInPixels,
                                                    std::int32_t heightInPixels, float dpi, CanvasAlphaMode alpha) {
    auto [device, pixels] =
        NewPixels(resourceCreator, widthInPixels, heightInPixels, DirectXPixelFormat::B8G8R8A8UIntNormalized, dpi, alpha);
    const std::size_t count = std::size_t(widthInPixels) * std::size_t(heightInPixels);
    if (colors.size() < count) rt::throw_hresult(E_INVALIDARG);
    std::vector<std::uint8_t> bytes(count * 4);
    ColorsToBgra(colors.data(), count, bytes.data());
    pixels->copyFromMemory({0, 0, widthInPixels, heightInPixels}, bytes, std::size_t(widthInPixels) * 4);
    return rt::make<CanvasBitmap>(std::move(device), std::move(pixels), dpi);
}

CanvasBitmap& CanvasBitmap::From(const Canvas::CanvasBitmap& bitmap) {
    if (!bitmap) rt::throw_hresult(E_INVALIDARG);
    // try_get_self yields null for an object that is not this implementation. The reference handed
    // back adds no ownership, so the bitmap has to outlive its use.
    auto* self = rt::try_get_self<CanvasBitmap>(bitmap);
    if (!self) rt::throw_hresult(E_INVALIDARG);
    return *self;
}

}  // namespace Microsoft::Graphics::Canvas::implementation
