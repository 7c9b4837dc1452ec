#pragma once
// The GPU steps of a swap-chain read-back: the back buffer wrapped as a bitmap without a copy, a
// region copied into the origin of a cached bitmap (reused when it fits), and a CPU-readable
// bitmap mapped and converted into task-memory arrays. All run on the caller's thread.
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/graphics/Windows.UI.g.h"
#include "platform/runtime/Windows.Foundation.Numerics.g.h"

namespace OrvinellComponent::SurfacePixelExtraction::implementation {

using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasSwapChain;
using ::Windows::Foundation::Rect;

// A bitmap that may be larger than the region of it that holds pixels; after a copy the region
// is always at the origin.
struct CachedRegionBitmap {
    CanvasBitmap bitmap{nullptr};
    Rect region{0, 0, 0, 0};
    bool cpuReadable = false;
};

struct SurfacePixelData {
    bool hasFloatPixels = false;
    rt::com_array<::Windows::UI::Color> colorPixels;                      // format 87
    rt::com_array<::Windows::Foundation::Numerics::Vector4> floatPixels;  // any other format
    Rect bounds{0, 0, 0, 0};                                              // what was read
};

// A region clipped to a bitmap of `size` and rounded edge by edge, halves away from zero.
struct PixelRegion {
    float left = 0, top = 0, width = 0, height = 0;
    bool empty() const noexcept { return !(width >= 1) || !(height >= 1); }
};
PixelRegion ClipAndRoundRegion(const Rect& region, ::Windows::Graphics::Imaging::BitmapSize size) noexcept;

// Buffer 0 of the swap chain as a bitmap that shares its pixels (not drawable), read under the
// device lock. Null for null arguments, a swap chain on another device than the wrapper's, and
// any platform failure.
CanvasBitmap CreateBitmapFromSwapChain(const Win2DCore::DeviceWrapper& deviceWrapper, const CanvasSwapChain& swapChain);

// Copies the clipped region of `source` into the origin of the target's bitmap, which is replaced
// (the old one closed) unless it lives on the device, is large enough and has the source's format
// and alpha mode, and is CPU-readable where that is asked for. Null arguments, another device or
// an empty region only empty the target's region. Platform failures raise their HRESULT.
void CopyBitmapRegion(const Win2DCore::DeviceWrapper& deviceWrapper, const CanvasBitmap& source, const Rect& region,
                      CachedRegionBitmap& target, bool cpuReadable);

// Maps a CPU-readable bitmap and converts the clipped region's size of pixels from its origin:
// colours for format 87, floats for the others. A null bitmap or an empty region reads nothing.
SurfacePixelData ReadPixelsFromBitmap(const CanvasBitmap& bitmap, const Rect& region);

}  // namespace OrvinellComponent::SurfacePixelExtraction::implementation
