#pragma once
// The format converter: pulls rows of its source through CopyPixels, a band at a time, and
// converts them with the row kernels.
#include <memory>
#include <vector>

#include "platform/imaging/transform/RowConverter.h"
#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICFrameDirectDecode.h"
#include "platform/imaging/wicapi/IWICResidentPixels.h"

namespace imaging::transform {

class FormatConverter : public SourceTransform<FormatConverter, IWICFormatConverter, IWICResidentPixels> {
public:
    // Dithering, the palette, the alpha threshold and the palette translation concern indexed
    // targets, which the converter does not write; they are accepted and have no effect.
    HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat, WICBitmapDitherType dither,
                       IWICPalette* palette, double alphaThresholdPercent,
                       WICBitmapPaletteType paletteTranslate) noexcept override;
    HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                       BOOL* canConvert) noexcept override;
    // When every request goes to a frame that keeps its pixels in the target format, or to a
    // resident source unconverted.
    BOOL ArePixelsResident() noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);

private:
    const PixelFormatFacts* m_sourceFormat = nullptr;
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
