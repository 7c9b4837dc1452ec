/*
 * The COM interface through which a palette is filled by one of the Initialize methods and then
 * queried for its colours and traits. The methods' order is the vtable layout and must stay as it
 * is.
 */
#pragma once
// A colour table of indexed pixel formats.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

// Declared here without its header because InitializeFromBitmap needs only a pointer to it.
struct IWICBitmapSource;

struct IWICPalette : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000040-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT InitializePredefined(WICBitmapPaletteType type, BOOL addTransparentColor) noexcept = 0;
    virtual HRESULT InitializeCustom(const WICColor* colors, UINT count) noexcept = 0;
    virtual HRESULT InitializeFromBitmap(IWICBitmapSource* surface, UINT count, BOOL addTransparentColor) noexcept = 0;
    virtual HRESULT InitializeFromPalette(IWICPalette* palette) noexcept = 0;
    virtual HRESULT GetType(WICBitmapPaletteType* type) noexcept = 0;
    virtual HRESULT GetColorCount(UINT* count) noexcept = 0;
    // Entries are 0xAARRGGBB values; count is the capacity of colors, and *actualCount reports how
    // many entries apply.
    virtual HRESULT GetColors(UINT count, WICColor* colors, UINT* actualCount) noexcept = 0;
    virtual HRESULT IsBlackWhite(BOOL* isBlackWhite) noexcept = 0;
    virtual HRESULT IsGrayscale(BOOL* isGrayscale) noexcept = 0;
    virtual HRESULT HasAlpha(BOOL* hasAlpha) noexcept = 0;
};
