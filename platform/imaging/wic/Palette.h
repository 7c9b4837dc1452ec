#pragma once
// A colour table: custom, copied, or one of the platform's fixed tables.
#include <mutex>
#include <span>
#include <vector>

#include "platform/imaging/codecs/PaletteEntry.h"
#include "platform/imaging/wicapi/IWICPalette.h"
#include "platform/runtime/implements.h"

namespace imaging::wic {

class Palette : public rt::implements<Palette, IWICPalette> {
public:
    // Optimising colours for a bitmap needs the format converter, which sits above this folder;
    // the imaging factory hands its palettes that step.
    using FromBitmap = HRESULT (*)(IWICBitmapSource* source, UINT count, BOOL addTransparentColor,
                                   std::vector<WICColor>& colors);
    explicit Palette(FromBitmap fromBitmap = nullptr) noexcept : m_fromBitmap(fromBitmap) {}

    HRESULT InitializePredefined(WICBitmapPaletteType type, BOOL addTransparentColor) noexcept override;
    HRESULT InitializeCustom(const WICColor* colors, UINT count) noexcept override;
    HRESULT InitializeFromBitmap(IWICBitmapSource* surface, UINT count, BOOL addTransparentColor) noexcept override;
    HRESULT InitializeFromPalette(IWICPalette* palette) noexcept override;
    HRESULT GetType(WICBitmapPaletteType* type) noexcept override;
    HRESULT GetColorCount(UINT* count) noexcept override;
    HRESULT GetColors(UINT count, WICColor* colors, UINT* actualCount) noexcept override;
    HRESULT IsBlackWhite(BOOL* isBlackWhite) noexcept override;
    HRESULT IsGrayscale(BOOL* isGrayscale) noexcept override;
    HRESULT HasAlpha(BOOL* hasAlpha) noexcept override;

    // For code of this library that fills a palette it made.
    void assign(std::vector<WICColor> colors, WICBitmapPaletteType type = WICBitmapPaletteTypeCustom);
    std::vector<WICColor> colors() const;

private:
    // A fact of the initialised palette, or WINCODEC_ERR_PALETTEUNAVAILABLE before it has colours.
    template <typename T, typename F>
    [[nodiscard]] HRESULT answer(T* out, F&& fact) const noexcept {
        if (!out) return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        if (!m_initialized) return WINCODEC_ERR_PALETTEUNAVAILABLE;
        *out = static_cast<T>(fact());
        return S_OK;
    }

    FromBitmap m_fromBitmap;
    mutable std::mutex m_lock;
    std::vector<WICColor> m_colors;
    WICBitmapPaletteType m_type = WICBitmapPaletteTypeCustom;
    bool m_initialized = false;
};

// Fills palette with a codec's colour table; WINCODEC_ERR_PALETTEUNAVAILABLE when it is empty.
[[nodiscard]] HRESULT CopyCodecPalette(std::span<const codecs::PaletteEntry> entries, IWICPalette* palette) noexcept;

}  // namespace imaging::wic
