#include "platform/imaging/wic/Palette.h"

#include <algorithm>

namespace imaging::wic {
namespace {

constexpr WICColor rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::vector<WICColor> grays(std::uint32_t count) {
    std::vector<WICColor> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = i * 255 / (count - 1);
        out.push_back(rgb(v, v, v));
    }
    return out;
}

// r x g x b levels spread evenly over 0-255, red varying slowest.
std::vector<WICColor> cube(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::vector<WICColor> out;
    for (std::uint32_t i = 0; i < r; ++i)
        for (std::uint32_t j = 0; j < g; ++j)
            for (std::uint32_t k = 0; k < b; ++k)
                out.push_back(rgb(i * 255 / (r - 1), j * 255 / (g - 1), k * 255 / (b - 1)));
    return out;
}

// The fixed tables. The halftone tables are the evenly spread colour cubes of their sizes;
// 252 and 256 use 6x7x6 and 8x8x4 levels.
std::vector<WICColor> predefined(WICBitmapPaletteType type) {
    switch (type) {
        case WICBitmapPaletteTypeFixedBW: return {rgb(0, 0, 0), rgb(255, 255, 255)};
        case WICBitmapPaletteTypeFixedHalftone8: return cube(2, 2, 2);
        case WICBitmapPaletteTypeFixedHalftone27: return cube(3, 3, 3);
        case WICBitmapPaletteTypeFixedHalftone64: return cube(4, 4, 4);
        case WICBitmapPaletteTypeFixedHalftone125: return cube(5, 5, 5);
        case WICBitmapPaletteTypeFixedHalftone216: return cube(6, 6, 6);
        case WICBitmapPaletteTypeFixedHalftone252: return cube(6, 7, 6);
        case WICBitmapPaletteTypeFixedHalftone256: return cube(8, 8, 4);
        case WICBitmapPaletteTypeFixedGray4: return grays(4);
        case WICBitmapPaletteTypeFixedGray16: return grays(16);
        case WICBitmapPaletteTypeFixedGray256: return grays(256);
        default: return {};
    }
}

bool isGray(WICColor c) { return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF); }

}  // namespace

HRESULT Palette::InitializePredefined(WICBitmapPaletteType type, BOOL addTransparentColor) noexcept {
    return rt::impl::boundary([&] {
        std::vector<WICColor> colors = predefined(type);
        if (colors.empty()) rt::throw_hresult(E_INVALIDARG);
        // The transparent entry replaces the last colour of a full 256-entry table.
        if (addTransparentColor) {
            if (colors.size() >= 256)
                colors.back() = 0;
            else
                colors.push_back(0);
        }
        assign(std::move(colors), type);
    });
}

HRESULT Palette::InitializeCustom(const WICColor* colors, UINT count) noexcept {
    if (!colors && count) return E_INVALIDARG;
    return rt::impl::boundary([&] { assign(std::vector<WICColor>(colors, colors + count)); });
}

HRESULT Palette::InitializeFromBitmap(IWICBitmapSource* surface, UINT count, BOOL addTransparentColor) noexcept {
    if (!m_fromBitmap) return E_NOTIMPL;
    return rt::impl::boundary([&] {
        std::vector<WICColor> colors;
        rt::check_hresult(m_fromBitmap(surface, count, addTransparentColor, colors));
        assign(std::move(colors));
    });
}

HRESULT Palette::InitializeFromPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        UINT count = 0;
        rt::check_hresult(palette->GetColorCount(&count));
        std::vector<WICColor> colors(count);
        UINT actual = 0;
        if (count) rt::check_hresult(palette->GetColors(count, colors.data(), &actual));
        colors.resize(actual);
        WICBitmapPaletteType type = WICBitmapPaletteTypeCustom;
        palette->GetType(&type);
        assign(std::move(colors), type);
    });
}

HRESULT Palette::GetType(WICBitmapPaletteType* type) noexcept {
    return answer(type, [&] { return m_type; });
}

HRESULT Palette::GetColorCount(UINT* count) noexcept {
    return answer(count, [&] { return m_colors.size(); });
}

HRESULT Palette::GetColors(UINT count, WICColor* colors, UINT* actualCount) noexcept {
    if (!actualCount || (!colors && count)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (!m_initialized) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    const UINT n = std::min<UINT>(count, static_cast<UINT>(m_colors.size()));
    std::copy_n(m_colors.begin(), n, colors);
    *actualCount = n;
    return S_OK;
}

HRESULT Palette::IsBlackWhite(BOOL* isBlackWhite) noexcept {
    return answer(isBlackWhite, [&] { return m_type == WICBitmapPaletteTypeFixedBW; });
}

HRESULT Palette::IsGrayscale(BOOL* isGrayscale) noexcept {
    return answer(isGrayscale, [&] { return std::all_of(m_colors.begin(), m_colors.end(), isGray); });
}

HRESULT Palette::HasAlpha(BOOL* hasAlpha) noexcept {
    return answer(hasAlpha, [&] {
        return std::any_of(m_colors.begin(), m_colors.end(), [](WICColor c) { return (c >> 24) != 0xFF; });
    });
}

void Palette::assign(std::vector<WICColor> colors, WICBitmapPaletteType type) {
    std::lock_guard lock(m_lock);
    m_colors = std::move(colors);
    m_type = type;
    m_initialized = true;
}

std::vector<WICColor> Palette::colors() const {
    std::lock_guard lock(m_lock);
    return m_colors;
}

HRESULT CopyCodecPalette(std::span<const codecs::PaletteEntry> entries, IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    if (entries.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    std::vector<WICColor> colors;
    const HRESULT hr = rt::impl::boundary([&] {
        colors.reserve(entries.size());
        for (const codecs::PaletteEntry& e : entries)
            colors.push_back((WICColor{e.a} << 24) | (WICColor{e.r} << 16) | (WICColor{e.g} << 8) | e.b);
    });
    if (rt::failed(hr)) return hr;
    return palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
}

}  // namespace imaging::wic
