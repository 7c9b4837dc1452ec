#pragma once
// The scaler. Nearest neighbour copies source pixels in any format; the filtering modes work on
// premultiplied values in the source's own encoding (as the platform's scaler does) and deliver
// the source's format when the kernels write it, otherwise the 32bppPBGRA, 64bppPRGBA or
// 128bppPRGBAFloat format of the source's depth. A filtering mode over a source that decodes
// at reduced sizes itself (IWICBitmapSourceTransform: a JPEG frame) starts from the smallest of
// those not below the output and filters the rest of the way.
#include <vector>

#include "platform/imaging/transform/PixelKernels.h"
#include "platform/imaging/transform/Resampling.h"
#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"

namespace imaging::transform {

class BitmapScaler : public SourceTransform<BitmapScaler, IWICBitmapScaler> {
public:
    HRESULT Initialize(IWICBitmapSource* source, UINT width, UINT height,
                       WICBitmapInterpolationMode mode) noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);

private:
    [[nodiscard]] HRESULT copyNearest(const WICRect& rect, UINT stride, BYTE* buffer);
    [[nodiscard]] HRESULT copyFiltered(const WICRect& rect, UINT stride, BYTE* buffer);
    // Source row y, columns [x, x + width), as premultiplied floats in the source's encoding.
    [[nodiscard]] HRESULT readWorkingRow(INT x, INT width, INT y, std::vector<PxF>& out);

    WICBitmapInterpolationMode m_mode = WICBitmapInterpolationModeNearestNeighbor;
    rt::com_ptr<IWICBitmapSource> m_filtered;  // what the filters read: the source or its reduced decode
    const PixelFormatFacts* m_sourceFormat = nullptr;
    UINT m_sourceWidth = 0;
    UINT m_sourceHeight = 0;
    std::vector<Px8> m_palette;
    std::vector<std::uint8_t> m_raw;
    std::vector<PxF> m_scratch;
};

}  // namespace imaging::transform
