#pragma once
// A WIC bitmap source as a region source of the renderer: each tile is one CopyPixels call, so a
// virtual bitmap over it never holds more of the image than its tile cache.
#include "platform/graphics/render/VirtualBitmap.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/com_ptr.h"

#pragma GCC visibility push(default)  // used by the interop layer and its tests

namespace graphics {

// The DXGI format and stored alpha a WIC pixel format is drawn with; false for formats Direct2D
// does not take from WIC as they are.
bool DxgiFormatOfWic(const rt::guid& wicFormat, gfx::render::DxgiFormat& format,
                     gfx::render::AlphaMode& alpha) noexcept;
// The WIC pixel format of pixels stored so (the first of the table's, for HDR10's words); null
// when WIC has none.
const rt::guid* WicFormatOfDxgi(gfx::render::DxgiFormat format, gfx::render::AlphaMode alpha) noexcept;

class WicRegionSource final : public gfx::render::RegionSource {
public:
    // Fails with WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a format DxgiFormatOfWic refuses.
    explicit WicRegionSource(rt::com_ptr<IWICBitmapSource> source);

    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    gfx::render::DxgiFormat format() const override { return m_format; }
    gfx::render::AlphaMode alphaMode() const override { return m_alpha; }
    void copyRegion(const gfx::render::RectI& rect, std::uint8_t* dst, std::size_t stride) override;
    bool resident() const override { return m_resident; }
    // This library's kept frames make their rectangles on the caller's thread, outside any lock.
    bool concurrent() const override { return m_resident; }

private:
    rt::com_ptr<IWICBitmapSource> m_source;
    std::uint32_t m_width = 0, m_height = 0;
    gfx::render::DxgiFormat m_format = gfx::render::DxgiFormat::Unknown;
    gfx::render::AlphaMode m_alpha = gfx::render::AlphaMode::Premultiplied;
    bool m_resident = false;
};

}  // namespace graphics

#pragma GCC visibility pop
