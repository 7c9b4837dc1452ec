#pragma once
// Pixels as 0xAARRGGBB words: what a render target holds, what the imaging layer decodes, and how
// far two images lie apart. Platform only, so that tests of the shared library can use it too.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "WicSupport.h"
#include "platform/graphics/Windows.UI.g.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace images_test {

// Colours as 0xAARRGGBB words.
inline std::vector<std::uint32_t> Words(const rt::com_array<::Windows::UI::Color>& colors) {
    std::vector<std::uint32_t> words;
    words.reserve(colors.size());
    for (const auto& c : colors)
        words.push_back(std::uint32_t(c.A) << 24 | std::uint32_t(c.R) << 16 | std::uint32_t(c.G) << 8 | c.B);
    return words;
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
