#include "component/SurfacePixelExtraction/SwapChainPixelExtractor.h"

#include <vector>

#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/Effects/EffectRealizerOptions.h"
#include "component/Effects/GroupedEffectData.h"
#include "component/Effects/GroupedEffectRealizer.h"
#include "component/Effects/ImageProcessingState.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageProcessingCore/ColorSpaceReference.h"
#include "component/Images/CustomColorProfile.h"
#include "component/SurfacePixelExtraction/PixelsFromSwapChainResult.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/runtime/collections/vector.h"

namespace OrvinellComponent::SurfacePixelExtraction::implementation {
namespace {

using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Microsoft::Graphics::Canvas::CanvasUnits;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::UnPremultiplyEffect;
using ::Windows::Foundation::Numerics::Vector4;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
namespace BuiltIn = Effects::BuiltIn::implementation;

// Closes the record's bitmap and empties the record.
void CloseAndEmpty(CachedRegionBitmap& record) {
    auto bitmap = std::exchange(record, CachedRegionBitmap{}).bitmap;
    if (bitmap) bitmap.Close();
}

// The bitmap's pixel count, as the limit is compared with it.
std::uint64_t PixelCount(const CanvasBitmap& bitmap) {
    const auto size = bitmap.SizeInPixels();
    return std::uint64_t(size.Width) * size.Height;
}

template <typename Record, typename Make>
Record& Ensure(Record& record, Make make) {
    if (!record) record = make();
    return record;
}

// The list is kept, with its instance id and so the realizer's reuse of its children, while it
// holds the same records in the same order.
void KeepOrSetEffectList(const Effects::GroupedEffectData& group, std::vector<Effects::IEffectData> stages) {
    const auto current = group.EffectList();
    bool same = current && current.Size() == stages.size();
    for (std::uint32_t i = 0; same && i < stages.size(); ++i) same = current.GetAt(i) == stages[i];
    if (!same) group.SetEffectList(rt::single_threaded_vector(std::move(stages)));
}

}  // namespace

std::uint64_t SwapChainPixelExtractor::MaxCachedPixelCount() const {
    std::lock_guard lock(m_lock);
    return m_maxCachedPixelCount;
}

void SwapChainPixelExtractor::MaxCachedPixelCount(std::uint64_t value) {
    std::lock_guard lock(m_lock);
    m_maxCachedPixelCount = value;
    trim();
}

SwapChainPixelExtractor::CacheView SwapChainPixelExtractor::InspectCache() const {
    std::lock_guard lock(m_lock);
    return {m_sourceCopy, m_renderTarget, m_readableCopy, m_groupedEffect};
}

SwapChainPixelExtractor::Cached SwapChainPixelExtractor::snapshot() const {
    std::lock_guard lock(m_lock);
    return {m_maxCachedPixelCount, m_sourceCopy, m_renderTarget, m_readableCopy};
}

void SwapChainPixelExtractor::trim() {
    auto cached = snapshot();
    if (cached.limit == 0) return;  // a limit of 0 closes what it keeps at the end of each extraction
    bool emptied = false;
    for (auto* record : {&cached.sourceCopy, &cached.renderTarget, &cached.readableCopy}) {
        if (record->bitmap && PixelCount(record->bitmap) > cached.limit) {
            CloseAndEmpty(*record);
            emptied = true;
        }
    }
    if (!emptied) return;
    std::lock_guard lock(m_lock);
    m_sourceCopy = std::move(cached.sourceCopy);
    m_renderTarget = std::move(cached.renderTarget);
    m_readableCopy = std::move(cached.readableCopy);
}

SurfacePixelExtraction::PixelsFromSwapChainResult SwapChainPixelExtractor::GetPixelsFromSwapChain(
    const Win2DCore::DeviceWrapper& deviceWrapper, const CanvasSwapChain& swapChain, const Rect& sourceRect,
    const ColorManagementProfile& inputColorProfile, bool processInScRgb,
    const ColorManagementProfile& outputColorProfile, CanvasColorSpace outputColorSpace, float whiteLevelScale,
    bool unpremultiply, const Vector4& backgroundColor, bool preferFloatPixels) {
    std::lock_guard serial(m_extraction);
    SurfacePixelExtraction::PixelsFromSwapChainResult result{nullptr};
    try {
        result = extract({deviceWrapper, swapChain, sourceRect, inputColorProfile, processInScRgb, outputColorProfile,
                          outputColorSpace, whiteLevelScale, unpremultiply, backgroundColor, preferFloatPixels});
    } catch (...) {
        try {
            trim();
        } catch (const rt::hresult_error&) {  // the extraction's failure is the one reported
        }
        throw;
    }
    trim();
    return result;
}

SurfacePixelExtraction::PixelsFromSwapChainResult SwapChainPixelExtractor::extract(const Request& request) {
    const auto& [deviceWrapper, swapChain, sourceRect, inputColorProfile, processInScRgb, outputColorProfile,
                 outputColorSpace, whiteLevelScale, unpremultiply, backgroundColor, preferFloatPixels] = request;
    if (!swapChain || !deviceWrapper) return nullptr;
    const CanvasDevice device = deviceWrapper.Device();
    if (!device || !(swapChain.Device() == device)) return nullptr;
    const CanvasBitmap capture = CreateBitmapFromSwapChain(deviceWrapper, swapChain);
    if (!capture) return nullptr;
    auto [limit, sourceCopy, renderTargetRecord, readableCopy] = snapshot();

    // The region, copied into a bitmap the effects can draw.
    CopyBitmapRegion(deviceWrapper, capture, sourceRect, sourceCopy, false);
    const float w = sourceCopy.region.Width, h = sourceCopy.region.Height;
    const bool overLimit = double(w) * double(h) > double(limit);
    {
        std::lock_guard lock(m_lock);
        m_sourceCopy = overLimit ? CachedRegionBitmap{} : sourceCopy;
    }
    if (!(w >= 1) || !(h >= 1)) return nullptr;  // the region misses the buffer: nothing to read

    // The target the effect output is drawn into, in the read-back format.
    auto& wrapper = Win2DCore::implementation::DeviceWrapper::From(deviceWrapper);
    const auto format =
        preferFloatPixels && wrapper.GetIsPixelFormatSupported(std::int32_t(DirectXPixelFormat::R32G32B32A32Float))
            ? DirectXPixelFormat::R32G32B32A32Float
            : DirectXPixelFormat::B8G8R8A8UIntNormalized;
    auto renderTarget = renderTargetRecord.bitmap ? renderTargetRecord.bitmap.try_as<CanvasRenderTarget>() : nullptr;
    bool newTarget = !renderTarget;
    if (renderTarget) {
        const auto size = renderTarget.SizeInPixels();
        newTarget = !(renderTarget.Device() == device) || size.Width < std::uint32_t(w) ||
                    size.Height < std::uint32_t(h) || renderTarget.Format() != format;
    }
    if (newTarget) {
        if (renderTargetRecord.bitmap) {
            auto old = std::exchange(renderTargetRecord.bitmap, nullptr);
            old.Close();
        }
        renderTarget = CanvasRenderTarget(device, float(std::uint32_t(w)), float(std::uint32_t(h)), 96.0f, format,
                                          CanvasAlphaMode::Premultiplied);
        renderTargetRecord.bitmap = renderTarget.as<CanvasBitmap>();
        renderTargetRecord.cpuReadable = false;
    }
    renderTargetRecord.region = {0, 0, w, h};
    {
        std::lock_guard lock(m_lock);
        m_renderTarget = overLimit ? CachedRegionBitmap{} : renderTargetRecord;
    }

    // Colour spaces and precision.
    const auto swapChainFormat = swapChain.Format();
    const CanvasColorSpace sourceSpace = swapChainFormat == DirectXPixelFormat::R32G32B32A32Float ||
                                                 swapChainFormat == DirectXPixelFormat::R16G16B16A16Float
                                             ? CanvasColorSpace::ScRgb
                                             : CanvasColorSpace::Srgb;
    const bool outputIsPlainScRgb = Images::implementation::AreColorSpacesEquivalent(
        outputColorProfile, outputColorSpace, nullptr, CanvasColorSpace::ScRgb);
    auto precision = ImageDecodingCore::ChooseBufferPrecisionForDxgiFormat(wrapper, swapChainFormat);
    if ((processInScRgb || preferFloatPixels) && precision != CanvasBufferPrecision::Precision16Float &&
        precision != CanvasBufferPrecision::Precision32Float)
        precision = CanvasBufferPrecision::Precision16Float;

    // The stages: into the working space, over the background and back, then the output conversion.
    Effects::GroupedEffectData group{nullptr};
    Effects::EffectRealizerOptions options{nullptr};
    Effects::ImageProcessingState state{nullptr};
    Effects::IEffectRealizer realizer{nullptr};
    UnPremultiplyEffect unpremultiplyEffect{nullptr};
    {
        std::lock_guard lock(m_lock);
        std::vector<Effects::IEffectData> stages;
        const CanvasColorSpace working = processInScRgb ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
        const bool withBackground = backgroundColor.W > 0;
        if (withBackground) {
            auto& toWorking = Ensure(m_workingSpaceConversion, BuiltIn::MakeColorManagementEffectData);
            toWorking.InputNaturalColorSpace(sourceSpace);
            toWorking.OutputNaturalColorSpace(working);
            stages.push_back(toWorking);
            auto& background = Ensure(m_background, BuiltIn::MakeAddBackgroundColorEffectData);
            background.Color(backgroundColor);
            background.ColorColorSpace(ImageProcessingCore::SrgbColorSpaceReference());
            stages.push_back(background);
            auto& back = Ensure(m_returnConversion, BuiltIn::MakeColorManagementEffectData);
            back.InputNaturalColorSpace(toWorking.OutputNaturalColorSpace());
            back.OutputNaturalColorSpace(toWorking.InputNaturalColorSpace());
            stages.push_back(back);
        } else {
            m_workingSpaceConversion = nullptr;
            m_background = nullptr;
        }
        if (sourceSpace == CanvasColorSpace::ScRgb && !processInScRgb) {
            auto& back = Ensure(m_returnConversion, BuiltIn::MakeColorManagementEffectData);
            back.OutputNaturalColorSpace(CanvasColorSpace::Srgb);
            if (!withBackground) {
                // The buffer's own scRGB enters it, not what the record last held.
                back.InputNaturalColorSpace(sourceSpace);
                stages.push_back(back);
            }
        } else if (!withBackground) {
            m_returnConversion = nullptr;
        }
        auto& output = Ensure(m_outputConversion, BuiltIn::MakeColorManagementEffectData);
        output.InputColorProfile(inputColorProfile);
        output.InputNaturalColorSpace(m_returnConversion ? m_returnConversion.OutputNaturalColorSpace() : sourceSpace);
        output.OutputColorProfile(outputColorProfile);
        output.OutputNaturalColorSpace(outputColorSpace);
        output.WhiteLevelScale(whiteLevelScale);
        output.ApplyAdjustmentsAfterColorManagement(outputIsPlainScRgb);
        stages.push_back(output);

        KeepOrSetEffectList(
            Ensure(m_groupedEffect, [] { return rt::make<Effects::implementation::GroupedEffectData>(); }),
            std::move(stages));

        if (!m_realizerOptions || m_realizerOptions.EffectProcessingColorSpace() != working ||
            m_realizerOptions.BufferPrecision() != precision) {
            const auto manager = rt::make<Effects::Combined::implementation::DefaultEffectRealizerManager>();
            m_realizerOptions =
                rt::make<Effects::implementation::EffectRealizerOptions>(manager.as<Effects::IEffectRealizerManager>());
            m_realizerOptions.EffectProcessingColorSpace(working);
            m_realizerOptions.BufferPrecision(precision);
        }
        Ensure(m_processingState, [] { return rt::make<Effects::implementation::ImageProcessingState>(); });
        Ensure(m_realizer, [] { return Effects::implementation::GroupedEffectRealizer::CreateNewInstance(); });
        group = m_groupedEffect;
        options = m_realizerOptions;
        state = m_processingState;
        realizer = m_realizer;
        unpremultiplyEffect = m_unpremultiply;
    }

    state.BeginProcessing(sourceCopy.bitmap);
    ICanvasImage image =
        realizer.ApplyEffectToImageSource(group, nullptr, sourceCopy.bitmap, deviceWrapper, options, true, state);
    if (!image) return nullptr;
    if (unpremultiply) {
        if (!unpremultiplyEffect) {
            unpremultiplyEffect = UnPremultiplyEffect();
            std::lock_guard lock(m_lock);
            m_unpremultiply = unpremultiplyEffect;
        }
        unpremultiplyEffect.Source(image);
        image = unpremultiplyEffect;
    } else if (unpremultiplyEffect) {
        {
            std::lock_guard lock(m_lock);
            m_unpremultiply = nullptr;
        }
        unpremultiplyEffect.Close();
    }

    {
        // Cleared first, so that nothing an earlier extraction drew shows through transparent output.
        auto session = renderTarget.CreateDrawingSession();
        session.Units(CanvasUnits::Pixels);
        session.Clear(::Windows::UI::Color{0, 0, 0, 0});
        session.DrawImage(image, ::Windows::Foundation::Numerics::Vector2{0, 0}, sourceCopy.region, 1.0f,
                          CanvasImageInterpolation::Linear);
        session.Close();
    }
    if (overLimit && sourceCopy.bitmap) CloseAndEmpty(sourceCopy);

    CopyBitmapRegion(deviceWrapper, renderTargetRecord.bitmap, renderTargetRecord.region, readableCopy, true);
    if (overLimit && renderTargetRecord.bitmap) CloseAndEmpty(renderTargetRecord);
    {
        std::lock_guard lock(m_lock);
        m_readableCopy = overLimit ? CachedRegionBitmap{} : readableCopy;
    }
    if (!readableCopy.bitmap) return nullptr;
    auto data = ReadPixelsFromBitmap(readableCopy.bitmap, readableCopy.region);
    if (overLimit) CloseAndEmpty(readableCopy);
    return rt::make<PixelsFromSwapChainResult>(std::move(data));
}

void SwapChainPixelExtractor::ClearCachedResources() {
    std::vector<CanvasBitmap> bitmaps;
    Effects::ImageProcessingState state{nullptr};
    Effects::IEffectRealizer realizer{nullptr};
    UnPremultiplyEffect unpremultiplyEffect{nullptr};
    {
        std::lock_guard lock(m_lock);
        for (auto* record : {&m_sourceCopy, &m_renderTarget, &m_readableCopy}) {
            auto taken = std::exchange(*record, CachedRegionBitmap{});
            if (taken.bitmap) bitmaps.push_back(std::move(taken.bitmap));
        }
        m_groupedEffect = nullptr;
        m_workingSpaceConversion = nullptr;
        m_background = nullptr;
        m_returnConversion = nullptr;
        m_outputConversion = nullptr;
        m_realizerOptions = nullptr;
        state = std::exchange(m_processingState, nullptr);
        realizer = std::exchange(m_realizer, nullptr);
        unpremultiplyEffect = std::exchange(m_unpremultiply, nullptr);
    }
    for (auto& bitmap : bitmaps) bitmap.Close();
    if (state) state.Reset();
    if (realizer) realizer.ClearOutput(true);
    if (unpremultiplyEffect) unpremultiplyEffect.Close();
}

}  // namespace OrvinellComponent::SurfacePixelExtraction::implementation
