/*
 * Keeps one decoded image together with its device, and provides the entry points that load it.
 * LoadAsync checks its arguments, then LoadCoreAsync opens a decoder on a background thread and
 * passes a request to LoadFromDecoder, which picks a source, composes it if asked and lets a load
 * context build the bitmap. The fields fixed at construction are const and read without locking;
 * the device, the ownership flags, the closed flag and the cached characteristics change later and
 * are guarded by m_lock. Close runs its work once, and the destructor calls it too.
 */
#include "component/Images/CustomCanvasVirtualBitmap.h"

#include "component/Core/WinrtHelpers.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadContext.h"
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"
#include "component/Images/ImageCharacteristicsCalculator.h"

namespace OrvinellComponent::Images::implementation {

namespace {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ImageDecodingCore::DirectXPixelFormat;

// Swallows a failure so that one image that cannot be closed does not keep Close from going on to
// the next step.
void CloseQuietly(const ICanvasImage& image) noexcept {
    try {
        image.Close();
    } catch (...) {
    }
}

}  // namespace

// Close can rethrow a colour profile failure, and an exception leaving a destructor would end the
// process.
CustomCanvasVirtualBitmap::~CustomCanvasVirtualBitmap() {
    try {
        Close();
    } catch (...) {
    }
}

Win2DCore::DeviceWrapper CustomCanvasVirtualBitmap::Device() const {
    std::lock_guard lock(m_lock);
    return m_device;
}

bool CustomCanvasVirtualBitmap::OwnsOriginalVirtualBitmap() const {
    std::lock_guard lock(m_lock);
    return m_ownsOriginalVirtualBitmap;
}

// Returns true to one caller at most, which from then on has to close the original itself. Once
// Close has begun the answer is false, because Close has already taken its copy of the flag.
bool CustomCanvasVirtualBitmap::UnownOriginalVirtualBitmap() {
    std::lock_guard lock(m_lock);
    if (!m_ownsOriginalVirtualBitmap || m_closed) return false;
    m_ownsOriginalVirtualBitmap = false;
    return true;
}

bool CustomCanvasVirtualBitmap::DoNotCloseResourcesOnClose() const {
    std::lock_guard lock(m_lock);
    return m_doNotCloseResourcesOnClose;
}

void CustomCanvasVirtualBitmap::SetDoNotCloseResourcesOnClose() {
    std::lock_guard lock(m_lock);
    if (!m_closed) m_doNotCloseResourcesOnClose = true;
}

Images::ImageCharacteristicsData CustomCanvasVirtualBitmap::GetImageCharacteristics(bool cachedOnly) {
    Win2DCore::DeviceWrapper device{nullptr};
    {
        std::lock_guard lock(m_lock);
        // The cache is tested before the device, so a result calculated earlier is still returned
        // after Close.
        if (m_characteristics || cachedOnly) return m_characteristics;
        // The calculation works on this copy, outside the lock, so Device() is not held up by it.
        // Two callers may both calculate; the later store stays.
        device = m_device;
    }
    if (!device) return nullptr;
    const bool scRgb = m_fields.pixelFormat == DirectXPixelFormat::R32G32B32A32Float ||
                       m_fields.pixelFormat == DirectXPixelFormat::R16G16B16A16Float;
    const auto profile = m_fields.colorProfile ? m_fields.colorProfile.ColorProfile() : nullptr;
    auto result = CalculateImageCharacteristicsData(device, m_fields.virtualBitmap, profile,
                                                    scRgb ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb);
    // An empty object stands for "no result" and is cached like a real one, so the calculation is
    // not repeated on each call.
    if (!result) result = rt::make<ImageCharacteristicsData>();
    std::lock_guard lock(m_lock);
    m_characteristics = result;
    return result;
}

void CustomCanvasVirtualBitmap::Close() {
    bool owns = false, keep = false;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        m_closed = true;
        // Both flags are copied in the same locked block that sets m_closed, so a later change to
        // either cannot alter a Close under way.
        owns = m_ownsOriginalVirtualBitmap;
        keep = m_doNotCloseResourcesOnClose;
    }
    std::exception_ptr profileFailure;
    if (!keep) {
        if (m_fields.colorProfile) {
            try {
                m_fields.colorProfile.UnloadInfo();
                m_fields.colorProfile.DisposeColorProfile();
            } catch (...) {
                profileFailure = std::current_exception();
            }
        }
        const auto& shown = m_fields.virtualBitmap;
        const auto& original = m_fields.originalVirtualBitmap;
        // The two differ when orientation put an effect around the bitmap. The effect is closed
        // even if the original was given away; when both are the same object, only ownership
        // decides.
        if (shown && shown != original) CloseQuietly(shown);
        if (original && owns) CloseQuietly(original);
    }
    {
        std::lock_guard lock(m_lock);
        m_device = nullptr;
    }
    if (profileFailure) std::rethrow_exception(profileFailure);
}

::Windows::Foundation::IAsyncOperation<Images::CustomCanvasVirtualBitmap> CustomCanvasVirtualBitmap::LoadAsync(
    Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream,
    Images::CustomCanvasVirtualBitmapLoadOptions options, std::uint32_t frameIndex, bool composeFrame, bool includeAnimationInfo) {
    // Checked before the operation starts, so that the caller sees the bad argument at once.
    if (!device || !stream || !options) rt::throw_hresult(E_INVALIDARG);
    return LoadCoreAsync(std::move(device), std::move(stream), std::move(options), frameIndex, composeFrame, includeAnimationInfo);
}

::Windows::Foundation::IAsyncOperation<Images::CustomCanvasVirtualBitmap> CustomCanvasVirtualBitmap::LoadCoreAsync(
    Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream,
    Images::CustomCanvasVirtualBitmapLoadOptions options, std::uint32_t frameIndex, bool composeFrame, bool includeAnimationInfo) {
    // The parameters are taken by value, so the coroutine keeps its own copies across this switch
    // of thread.
    co_await rt::resume_background();
    const auto opened = OpenDecoderOverStream(stream);
    CustomCanvasVirtualBitmapLoadRequest request;
    request.device = std::move(device);
    // The request holds plain pointers; opened keeps the factory and decoder alive until the load
    // is done.
    request.factory = opened.factory.get();
    request.decoder = opened.decoder.get();
    request.options = std::move(options);
    request.includeAnimationInfo = includeAnimationInfo;
    auto result = LoadFromDecoder(request, frameIndex, composeFrame, {});
    co_return std::move(result.bitmap);
}

LoadFromDecoderResult CustomCanvasVirtualBitmap::LoadFromDecoder(const CustomCanvasVirtualBitmapLoadRequest& request,
                                                                 std::uint32_t frameIndex, bool composeFrame,
                                                                 const ImageDecodingCore::ComposedFrameCache& previous) {
    CustomCanvasVirtualBitmapLoadContext context(request);
    LoadFromDecoderResult result;
    // Starting from the caller's cache means that a preview, or a frame that is not composed,
    // hands the earlier state back for the next frame.
    result.cache = previous;
    result.cache.composedFrame = nullptr;
    auto picked = PickSource(request.decoder, frameIndex, request.options.PreviewOption());
    if (!picked.source) return result;
    if (composeFrame && !picked.isPreview) {
        auto composed = ImageDecodingCore::GetComposedFrame(request.factory, request.decoder, context.ContainerFormat(),
                                                            picked.frame.get(), frameIndex, previous, request.pixelBuffer);
        // Only the pixels are replaced. picked.frame stays, so metadata still comes from the frame
        // itself, and without a composed frame the picked source is used as it is.
        if (composed.composedFrame) picked.source = std::move(composed.composedFrame);
        composed.composedFrame = nullptr;
        result.cache = std::move(composed);
    }
    result.bitmap = context.Load(std::move(picked));
    return result;
}

Images::CustomCanvasVirtualBitmap CustomCanvasVirtualBitmap::LoadFromBitmapSource(
    const CustomCanvasVirtualBitmapLoadRequest& request, const PickedSource& picked) {
    CustomCanvasVirtualBitmapLoadContext context(request);
    return context.Load(picked);
}

}  // namespace OrvinellComponent::Images::implementation
