#pragma once
// Loading through CustomCanvasVirtualBitmap.LoadAsync and reading back what a bitmap draws, for
// the tests that link the component's objects.
#include <cstdint>
#include <vector>

#include "AwaitResult.h"
#include "ImagesTestSupport.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/imaging/wic/IWICFormatConverter.h"

namespace images_test {

using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions;
using VirtualBitmapImpl = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap;

inline OrvinellComponent::Win2DCore::DeviceWrapper SharedDevice() {
    return DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
}

inline CustomCanvasVirtualBitmap LoadWith(const std::vector<std::uint8_t>& bytes, const CustomCanvasVirtualBitmapLoadOptions& options,
                                          const OrvinellComponent::Win2DCore::DeviceWrapper& device = SharedDevice()) {
    return AwaitResult(VirtualBitmapImpl::LoadAsync(device, RandomAccessStreamOver(bytes), options, 0, false, false));
}

inline CustomCanvasVirtualBitmap Load(const std::vector<std::uint8_t>& bytes, bool force = false) {
    auto options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ForceCanvasBitmap(force);
    return LoadWith(bytes, options);
}

// Colours as 0xAARRGGBB words.
inline std::vector<std::uint32_t> Words(const rt::com_array<::Windows::UI::Color>& colors) {
    std::vector<std::uint32_t> words;
    words.reserve(colors.size());
    for (const auto& c : colors)
        words.push_back(std::uint32_t(c.A) << 24 | std::uint32_t(c.R) << 16 | std::uint32_t(c.G) << 8 | c.B);
    return words;
}

// The bitmap drawn at the origin of a target of its own size.
inline std::vector<std::uint32_t> Drawn(const CustomCanvasVirtualBitmap& bitmap) {
    const auto size = bitmap.Dimensions();
    auto device = DeviceWrapperImpl::From(bitmap.Device()).Device();
    auto target = ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device, float(size.Width), float(size.Height));
    auto session = target.CreateDrawingSession();
    session.DrawImage(bitmap.VirtualBitmap());
    session.Close();
    return Words(target.GetPixelColors());
}

// The imaging layer's own decode of frame 0 to 32bppPBGRA.
inline std::vector<std::uint32_t> DecodedByWic(const std::vector<std::uint8_t>& bytes) {
    auto factory = wic_support::Factory();
    auto frame = wic_support::FrameOf(wic_support::DecoderOver(factory.get(), bytes).get());
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    return wic_support::PbgraPixels(converter.get());
}

// The largest difference of one channel between two images of the same size.
inline int LargestChannelDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
            largest = std::max(largest, d < 0 ? -d : d);
        }
    return largest;
}

}  // namespace images_test
