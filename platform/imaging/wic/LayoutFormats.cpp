#include "platform/imaging/wic/LayoutFormats.h"

namespace imaging::wic {

rt::guid formatOfLayout(codecs::PixelLayout layout) {
    const PixelFormatFacts* facts = FindPixelFormat(layout);
    return facts ? facts->guid : GUID_WICPixelFormatDontCare;
}

std::optional<codecs::PixelLayout> layoutOfFormat(const rt::guid& format) {
    using L = codecs::PixelLayout;
    for (auto i = static_cast<std::uint8_t>(L::BlackWhite); i <= static_cast<std::uint8_t>(L::CMYKA80); ++i) {
        const PixelFormatFacts* facts = FindPixelFormat(static_cast<L>(i));
        if (facts && facts->guid == format) return static_cast<L>(i);
    }
    return std::nullopt;
}

std::uint32_t bitsPerPixelOfFormat(const rt::guid& format) {
    const PixelFormatFacts* facts = FindPixelFormat(format);
    return facts ? facts->bitsPerPixel : 0;
}

bool isIndexedFormat(const rt::guid& format) {
    const PixelFormatFacts* facts = FindPixelFormat(format);
    return facts && facts->colorModel == ColorModel::Indexed;
}

}  // namespace imaging::wic
