#pragma once
// GIF frames made displayable: frame N drawn over what the earlier frames and their disposal
// methods left on the logical screen, as a 32bppPBGRA source of the whole screen. Canvases are
// kept only for the part of the screen the frames reach, so a large screen around small frames
// costs what the frames cover. A cache carried from call to call lets frames played in order be
// composed once each. Other containers deliver whole frames.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::ImageDecodingCore {

struct GifComposableFrameProperties {
    std::uint16_t disposal = 0;  // 0, 1 keep; 2 restore to background; 3 restore to previous
    std::uint16_t left = 0;
    std::uint16_t top = 0;
};

struct ClearRectangle {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct ComposedFrameCache {
    rt::com_ptr<IWICBitmap> spareBitmap;       // the last result when it is not also the canvas
    rt::com_ptr<IWICBitmapSource> canvas;      // what the next frame is drawn over; null: transparent
    ClearRectangle clearRectangle;             // made transparent before the next frame is drawn
    bool valid = false;
    std::uint32_t frameIndex = 0;
    rt::com_ptr<IWICBitmapSource> composedFrame;
    // The part of the screen the file's frames reach, the size canvases are kept at; the rest of
    // the screen is transparent. Empty: the whole screen.
    ClearRectangle framesArea;

    void MoveAssign(ComposedFrameCache&& other) noexcept { *this = std::move(other); }
};

// Pixels in memory: rows stride bytes apart.
struct RawBitmap {
    std::uint32_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WICPixelFormatGUID pixelFormat{};
    const std::uint8_t* data = nullptr;
    std::size_t byteCount = 0;
};

using ScratchBuffer = std::shared_ptr<std::vector<std::uint8_t>>;

GifComposableFrameProperties GetGifComposableFrameProperties(IWICBitmapFrameDecode* frame);

// frame may be null (the decoder's frame at index is taken); scratch may be null. A screen past
// the decoders' pixel limit is refused with WINCODEC_ERR_IMAGESIZEOUTOFRANGE.
ComposedFrameCache GetComposedFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                                    std::uint32_t index, const ComposedFrameCache& previous, const ScratchBuffer& scratch);
// The same for a caller that has read the decoder's container format already.
ComposedFrameCache GetComposedFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, const GUID& containerFormat,
                                    IWICBitmapFrameDecode* frame, std::uint32_t index, const ComposedFrameCache& previous,
                                    const ScratchBuffer& scratch);

// One frame drawn over previous; the result's valid flag and index are left for the caller.
ComposedFrameCache ComposeFrameGivenCache(IWICImagingFactory* factory, const GUID& containerFormat, std::uint32_t screenWidth,
                                          std::uint32_t screenHeight, IWICBitmapFrameDecode* frame,
                                          const ComposedFrameCache& previous, const ScratchBuffer& scratch);

// The source as a bitmap when it is a 32bppPBGRA IWICBitmap, else null.
rt::com_ptr<IWICBitmap> TryGetPbgraWicBitmap(IWICBitmapSource* source);

// Copies the source's pixels into buffer (grown, never shrunk). E_NOTIMPL "Unsupported pixel
// format" when its bits per pixel are unknown.
RawBitmap LoadBitmapDataIntoBuffer(IWICImagingFactory* factory, IWICBitmapSource* source, std::vector<std::uint8_t>& buffer);

// Draw 32bppPBGRA pixels at (left, top) onto a 32bppPBGRA destination, after clearing.
void WriteWicBitmapOverWicBitmap(IWICBitmap* source, IWICBitmap* destination, std::uint32_t left, std::uint32_t top,
                                 const ClearRectangle& clear);
void WriteRawBitmapOverWicBitmap(const RawBitmap& source, IWICBitmap* destination, std::uint32_t left, std::uint32_t top,
                                 const ClearRectangle& clear);

}  // namespace OrvinellComponent::ImageDecodingCore
