#pragma once
// Reads a region of a swap chain's back buffer back for the application: composited over a
// background colour, converted into an output profile or colour space, white-level scaled and
// un-premultiplied on request, as 8-bit colours or floats. Synchronous on the caller's thread;
// three intermediate bitmaps and a small effect graph are kept between calls, the bitmaps only
// while their pixel count is within MaxCachedPixelCount.
#include <cstdint>
#include <mutex>

#include "component/Effects/BuiltIn/AddBackgroundColorEffectData.h"
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/Effects/GroupedEffectData.g.h"
#include "component/Effects/IEffectRealizer.g.h"
#include "component/Effects/ImageProcessingState.g.h"
#include "component/SurfacePixelExtraction/SwapChainPixelCapture.h"
#include "component/SurfacePixelExtraction/SwapChainPixelExtractor.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace OrvinellComponent::SurfacePixelExtraction::implementation {

class SwapChainPixelExtractor : public SwapChainPixelExtractorT<SwapChainPixelExtractor> {
public:
    static constexpr std::uint64_t kDefaultMaxCachedPixelCount = 0x40000;

    std::uint64_t MaxCachedPixelCount() const;
    // Closes at once every cached bitmap above a non-zero limit.
    void MaxCachedPixelCount(std::uint64_t value);

    // Null (without failure) for null arguments, a swap chain on another device than the
    // wrapper's, a failed capture, a region outside the buffer or an empty realization.
    SurfacePixelExtraction::PixelsFromSwapChainResult GetPixelsFromSwapChain(
        const Win2DCore::DeviceWrapper& deviceWrapper, const CanvasSwapChain& swapChain, const Rect& sourceRect,
        const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile& inputColorProfile, bool processInScRgb,
        const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile& outputColorProfile,
        ::Microsoft::Graphics::Canvas::CanvasColorSpace outputColorSpace, float whiteLevelScale, bool unpremultiply,
        const ::Windows::Foundation::Numerics::Vector4& backgroundColor, bool preferFloatPixels);

    void ClearCachedResources();

    // What the extractor keeps between calls, as diagnostics (and tests) see it.
    struct CacheView {
        CachedRegionBitmap sourceCopy, renderTarget, readableCopy;
        Effects::GroupedEffectData groupedEffect{nullptr};
    };
    CacheView InspectCache() const;

private:
    struct Cached {
        std::uint64_t limit;
        CachedRegionBitmap sourceCopy, renderTarget, readableCopy;
    };
    Cached snapshot() const;
    // The arguments of one extraction.
    struct Request {
        const Win2DCore::DeviceWrapper& deviceWrapper;
        const CanvasSwapChain& swapChain;
        const Rect& sourceRect;
        const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile& inputColorProfile;
        bool processInScRgb;
        const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile& outputColorProfile;
        ::Microsoft::Graphics::Canvas::CanvasColorSpace outputColorSpace;
        float whiteLevelScale;
        bool unpremultiply;
        const ::Windows::Foundation::Numerics::Vector4& backgroundColor;
        bool preferFloatPixels;
    };
    SurfacePixelExtraction::PixelsFromSwapChainResult extract(const Request& request);
    // Closes and drops the cached bitmaps whose pixel count is above a non-zero limit.
    void trim();

    std::mutex m_extraction;              // one extraction at a time: they share the cached bitmaps
    mutable std::recursive_mutex m_lock;  // guards everything below
    std::uint64_t m_maxCachedPixelCount = kDefaultMaxCachedPixelCount;
    CachedRegionBitmap m_sourceCopy, m_renderTarget, m_readableCopy;
    Effects::GroupedEffectData m_groupedEffect{nullptr};
    Effects::BuiltIn::ColorManagementEffectData m_workingSpaceConversion{nullptr};
    Effects::BuiltIn::AddBackgroundColorEffectData m_background{nullptr};
    Effects::BuiltIn::ColorManagementEffectData m_returnConversion{nullptr};
    Effects::BuiltIn::ColorManagementEffectData m_outputConversion{nullptr};
    Effects::EffectRealizerOptions m_realizerOptions{nullptr};
    Effects::ImageProcessingState m_processingState{nullptr};
    Effects::IEffectRealizer m_realizer{nullptr};
    ::Microsoft::Graphics::Canvas::Effects::UnPremultiplyEffect m_unpremultiply{nullptr};
};

}  // namespace OrvinellComponent::SurfacePixelExtraction::implementation
