#include "platform/graphics/WicRegionSource.h"

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICResidentPixels.h"
#include "platform/runtime/error.h"

namespace graphics {

using gfx::render::AlphaMode;
using gfx::render::DxgiFormat;

namespace {

struct FormatEntry {
    const rt::guid& wic;
    DxgiFormat dxgi;
    AlphaMode alpha;
};

const FormatEntry kFormats[] = {
    {GUID_WICPixelFormat32bppPBGRA, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Premultiplied},
    {GUID_WICPixelFormat32bppBGRA, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Straight},
    {GUID_WICPixelFormat32bppPRGBA, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Premultiplied},
    {GUID_WICPixelFormat32bppRGBA, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Straight},
    {GUID_WICPixelFormat64bppPRGBA, DxgiFormat::R16G16B16A16UNorm, AlphaMode::Premultiplied},
    {GUID_WICPixelFormat64bppRGBA, DxgiFormat::R16G16B16A16UNorm, AlphaMode::Straight},
    {GUID_WICPixelFormat64bppPRGBAHalf, DxgiFormat::R16G16B16A16Float, AlphaMode::Premultiplied},
    {GUID_WICPixelFormat128bppPRGBAFloat, DxgiFormat::R32G32B32A32Float, AlphaMode::Premultiplied},
    {GUID_WICPixelFormat32bppR10G10B10A2, DxgiFormat::R10G10B10A2UNorm, AlphaMode::Ignore},
    // HDR10 words are stored as they come; the PQ/BT.2020 meaning travels in the colour profile.
    {GUID_WICPixelFormat32bppR10G10B10A2HDR10, DxgiFormat::R10G10B10A2UNorm, AlphaMode::Ignore},
};

}  // namespace

bool DxgiFormatOfWic(const rt::guid& f, DxgiFormat& format, AlphaMode& alpha) noexcept {
    for (const FormatEntry& e : kFormats)
        if (e.wic == f) {
            format = e.dxgi;
            alpha = e.alpha;
            return true;
        }
    return false;
}

const rt::guid* WicFormatOfDxgi(DxgiFormat format, AlphaMode alpha) noexcept {
    for (const FormatEntry& e : kFormats)
        if (e.dxgi == format && e.alpha == alpha) return &e.wic;
    return nullptr;
}

WicRegionSource::WicRegionSource(rt::com_ptr<IWICBitmapSource> source) : m_source(std::move(source)) {
    if (!m_source) rt::throw_hresult(E_INVALIDARG);
    UINT w = 0, h = 0;
    rt::check_hresult(m_source->GetSize(&w, &h));
    WICPixelFormatGUID f{};
    rt::check_hresult(m_source->GetPixelFormat(&f));
    if (!DxgiFormatOfWic(f, m_format, m_alpha)) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    m_width = w;
    m_height = h;
    rt::com_ptr<IWICResidentPixels> resident;
    m_resident =
        m_source->QueryInterface(IWICResidentPixels::iid, resident.put_void()) >= 0 && resident->ArePixelsResident();
}

void WicRegionSource::copyRegion(const gfx::render::RectI& rect, std::uint8_t* dst, std::size_t stride) {
    const WICRect r{rect.x0, rect.y0, rect.width(), rect.height()};
    const std::size_t size = stride * std::size_t(rect.height());
    rt::check_hresult(m_source->CopyPixels(&r, UINT(stride), UINT(size), dst));
}

}  // namespace graphics
