#pragma once
// The format converter: pulls rows of its source through CopyPixels, a band at a time, and
// converts them with the row kernels.
#include <memory>
#include <vector>

#include "platform/imaging/transform/PaletteQuantizer.h"
#include "platform/imaging/transform/RowConverter.h"
#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICFrameDirectDecode.h"
#include "platform/imaging/wicapi/IWICResidentPixels.h"

namespace imaging::transform {

class FormatConverter : public SourceTransform<FormatConverter, IWICFormatConverter, IWICResidentPixels> {
public:
    // An indexed target maps each pixel to the nearest colour of the palette (the given one, else
    // paletteTranslate's fixed table), with Floyd-Steinberg error diffusion for
    // WICBitmapDitherTypeErrorDiffusion and none for the other dither types; pixels whose alpha is
    // below alphaThresholdPercent of full take the palette's first fully transparent entry.
    HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat, WICBitmapDitherType dither,
                       IWICPalette* palette, double alphaThresholdPercent,
                       WICBitmapPaletteType paletteTranslate) noexcept override;
    HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                       BOOL* canConvert) noexcept override;
    // When every request goes to a frame that keeps its pixels in the target format, or to a
    // resident source unconverted.
    BOOL ArePixelsResident() noexcept override;
    // An indexed target's palette, else the source's when the format is unchanged.
    HRESULT CopyPalette(IWICPalette* palette) noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);
    // Straight from a frame that decodes into the target itself; S_FALSE for the other paths.
    [[nodiscard]] HRESULT copyUnlocked(const WICRect& rect, UINT stride, BYTE* buffer);

private:
    [[nodiscard]] HRESULT copyIndexed(const WICRect& rect, UINT stride, BYTE* buffer);
    // Rows [y, y + rows) of columns [x, x + width) as straight 32bppBGRA in m_bgra.
    [[nodiscard]] HRESULT readBgra(INT x, INT width, INT y, INT rows);

    // An indexed target: its palette, its mapper, and the rows that error diffusion has passed.
    struct Indexed {
        std::vector<WICColor> palette;
        std::unique_ptr<PaletteMapper> mapper;
        std::unique_ptr<RowConverter> toBgra;  // none for a straight 32bppBGRA source
        bool diffuse = false;
        INT nextRow = 0;
        std::vector<std::uint8_t> row;  // a whole row of indices
    };

    const PixelFormatFacts* m_sourceFormat = nullptr;
    std::unique_ptr<Indexed> m_indexed;
    std::vector<std::uint8_t> m_bgra;
    std::unique_ptr<RowConverter> m_rows;
    // Set when the source frame decodes into the target format itself: every request goes
    // straight to it.
    rt::com_ptr<IWICFrameDirectDecode> m_direct;
    std::vector<std::uint8_t> m_band;
};

// Colours of a source's palette as 0xAARRGGBB; empty when the source has none.
std::vector<WICColor> ReadSourcePalette(IWICBitmapSource* source);

// Rows a band of source rows holds: about 256 KiB, at least one.
INT BandRows(std::uint64_t rowBytes, INT height) noexcept;

}  // namespace imaging::transform
