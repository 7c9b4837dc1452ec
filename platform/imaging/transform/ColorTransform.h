#pragma once
// The colour transformer over lcms2. Integer pixels are taken as the profiles' encoded values;
// fixed-point and float pixels are linear, so under a profile with tone curves (sRGB, Adobe RGB)
// they are encoded with the sRGB curve on the way in and decoded on the way out; under a linear
// profile (the float formats' scRGB default) they go as they are. Values beyond [0, 1] pass
// through the unbounded float path.
// CMYK pixels go to lcms2 as stored. Two contexts naming the same thing convert nothing.
#include <memory>
#include <vector>

#include "platform/imaging/transform/ColorProfiles.h"
#include "platform/imaging/transform/PixelKernels.h"
#include "platform/imaging/transform/RowConverter.h"
#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"

namespace imaging::transform {

class ColorTransform : public SourceTransform<ColorTransform, IWICColorTransform> {
public:
    ~ColorTransform();

    HRESULT Initialize(IWICBitmapSource* source, IWICColorContext* sourceContext, IWICColorContext* destinationContext,
                       REFWICPixelFormatGUID destinationFormat) noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);

private:
    void convertRow(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst);

    const PixelFormatFacts* m_sourceFormat = nullptr;
    void* m_transform = nullptr;             // the lcms2 transform; null: the contexts agree
    std::unique_ptr<RowConverter> m_direct;  // used when they agree
    bool m_encodeIn = false;                 // float source under a profile with tone curves
    bool m_decodeOut = false;                // float target likewise
    std::vector<WICColor> m_palette;
    std::vector<Px8> m_paletteRgba;
    std::vector<std::uint8_t> m_band;
    std::vector<PxF> m_in;
    std::vector<PxF> m_out;
};

}  // namespace imaging::transform
