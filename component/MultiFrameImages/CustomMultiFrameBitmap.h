#pragma once
// The player of animated and multi-frame images: the first frame decoded at load, later frames
// decoded on demand from a private in-memory copy of the file, played against the performance
// counter with a 16 ms thread-pool timer that only samples the clock. Every outcome of a frame
// request reaches the application as a FrameChanged or FrameFailed event, raised outside the
// lock in the order queued.
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "component/Core/AwaitableEvent.h"
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/MultiFrameImages/CustomContainerAnimationInfo.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.g.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmapFrameReference.h"
#include "platform/runtime/event.h"
#include "platform/threading/Windows.System.Threading.g.h"

namespace OrvinellComponent::MultiFrameImages::implementation {

using FrameReference = MultiFrameImages::CustomMultiFrameBitmapFrameReference;

// How long a frame stays up at speed 1: no delay, or 10 ms or less, plays at 100 ms; the rest
// no faster than 16 ms.
double EffectiveFrameDelay(double delayMs) noexcept;
// Speed kept within [0.01, 100]; NaN gives 100.
double ClampSpeed(double speed) noexcept;
// Whole frames elapsed after elapsedMs at frameMs each, counting one due within 8 ms (for frames
// of 12 ms or more) as elapsed; saturates instead of overflowing.
std::uint32_t FramesToMove(double elapsedMs, double frameMs) noexcept;

class CustomMultiFrameBitmap : public CustomMultiFrameBitmapT<CustomMultiFrameBitmap> {
public:
    CustomMultiFrameBitmap() = default;
    ~CustomMultiFrameBitmap();

    static ::Windows::Foundation::IAsyncOperation<MultiFrameImages::CustomMultiFrameBitmap> LoadAsync(
        Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream,
        Images::CustomCanvasVirtualBitmapLoadOptions options, bool copyToMemory, std::uint32_t frameIndex,
        bool composeFrames, bool clampFrameIndex);

    // stream null: nothing is kept to decode later frames from.
    static MultiFrameImages::CustomMultiFrameBitmap LoadFromDecoder(
        ::Windows::Storage::Streams::IRandomAccessStream stream, Win2DCore::DeviceWrapper device,
        rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder,
        Images::CustomCanvasVirtualBitmapLoadOptions options, std::uint32_t frameIndex, bool composeFrames);

    ImageInfoReadWriteCore::ImageContainerFormat ContainerFormat() const;
    ::Windows::Graphics::Imaging::BitmapSize Dimensions() const;
    Win2DCore::DeviceWrapper Device() const;
    bool CanChangeFrame() const;
    std::uint32_t FrameCount() const;
    std::uint32_t CurrentFrameIndex() const;
    bool HasCurrentFrame() const;
    bool IsCurrentFramePreview() const;
    FrameReference CreateCurrentFrameReference();
    std::int32_t TargetFrameIndex() const;
    void RequestFrame(std::uint32_t frameIndex);
    bool ComposeFrames() const;
    void ComposeFrames(bool value);
    bool IsAnimatedContainer() const;
    MultiFrameImages::CustomContainerAnimationInfo ContainerAnimationInfo() const;
    bool IsPlaying() const;
    std::uint32_t CompletedLoopCount() const;
    double Speed() const;
    void Speed(double value);
    std::int32_t LoopCountOverride() const;
    void LoopCountOverride(std::int32_t value);
    void Play();
    void Stop(bool resetCompletedLoopCount);
    void StopAndRewind();
    void ReloadFrames();
    void Close();

    using MetadataValues = ::Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;
    using MetadataNames = ::Windows::Foundation::Collections::IIterable<rt::hstring>;
    // The metadata reader these need is not built yet: once the decoder is known to be there they
    // fail with E_NOTIMPL, as a reader that could not be initialised does.
    ::Windows::Foundation::IAsyncOperation<MetadataValues> ReadFrameOrContainerMetadataAsync(MetadataNames names,
                                                                                             std::uint32_t frameIndex);
    ::Windows::Foundation::IAsyncOperation<MetadataValues> ReadFrameMetadataAsync(MetadataNames names,
                                                                                  std::uint32_t frameIndex);
    ::Windows::Foundation::IAsyncOperation<MetadataValues> ReadContainerMetadataAsync(MetadataNames names);

    using FrameChangedHandler =
        ::Windows::Foundation::EventHandler<MultiFrameImages::CustomMultiFrameBitmapFrameChangedArgs>;
    using FrameFailedHandler =
        ::Windows::Foundation::EventHandler<MultiFrameImages::CustomMultiFrameBitmapFrameFailedArgs>;
    using BoolHandler = ::Windows::Foundation::EventHandler<bool>;
    using ObjectHandler = ::Windows::Foundation::EventHandler<rt::IInspectable>;
    using CountHandler = ::Windows::Foundation::EventHandler<std::uint32_t>;
    rt::event_token FrameChanged(const FrameChangedHandler& h) { return m_frameChanged.add(h); }
    void FrameChanged(const rt::event_token& t) { m_frameChanged.remove(t); }
    rt::event_token FrameFailed(const FrameFailedHandler& h) { return m_frameFailed.add(h); }
    void FrameFailed(const rt::event_token& t) { m_frameFailed.remove(t); }
    rt::event_token IsPlayingChanged(const BoolHandler& h) { return m_isPlayingChanged.add(h); }
    void IsPlayingChanged(const rt::event_token& t) { m_isPlayingChanged.remove(t); }
    rt::event_token ComposeFramesChanged(const ObjectHandler& h) { return m_composeFramesChanged.add(h); }
    void ComposeFramesChanged(const rt::event_token& t) { m_composeFramesChanged.remove(t); }
    rt::event_token SpeedChanged(const ObjectHandler& h) { return m_speedChanged.add(h); }
    void SpeedChanged(const rt::event_token& t) { m_speedChanged.remove(t); }
    rt::event_token LoopCountOverrideChanged(const ObjectHandler& h) { return m_loopCountOverrideChanged.add(h); }
    void LoopCountOverrideChanged(const rt::event_token& t) { m_loopCountOverrideChanged.remove(t); }
    rt::event_token CompletedLoopCountChanged(const CountHandler& h) { return m_completedLoopCountChanged.add(h); }
    void CompletedLoopCountChanged(const rt::event_token& t) { m_completedLoopCountChanged.remove(t); }

    // The frame step, for the timer and for tests that drive the clock.
    void AdvanceAnimation(double nowMs);
    static double NowMs() noexcept;
    std::size_t CachedFramesForTest() const {
        std::lock_guard guard(m_lock);
        return m_frameCache.size();
    }
    std::size_t SpareBitmapsForTest() const {
        std::lock_guard guard(m_lock);
        return m_spareBitmaps.size();
    }
    // Holding it keeps the pool's loader from starting a pass.
    std::unique_lock<std::recursive_mutex> LockForTest() const { return std::unique_lock(m_lock); }
    bool HasTimerForTest() const {
        std::lock_guard guard(m_lock);
        return bool(m_timer);
    }

private:
    void BeginLoading();
    bool EndLoading();
    rt::com_ptr<IWICImagingFactory> GetWicFactory();
    rt::com_ptr<IWICBitmapDecoder> GetDecoder();
    void StopAndReleaseResources();
    ImageMetadataReaderWriters::ImageMetadataReader GetMetadataReader();
    template <typename Start>
    ::Windows::Foundation::IAsyncOperation<MetadataValues> ReadMetadataAsync(Start start);

    ::Windows::Foundation::IAsyncAction PlayCoreAsync();
    // The load-finished event of the loader run in progress, if one runs.
    std::optional<Core::implementation::awaitable_event> LoaderRunToWaitFor();
    void StopAnimation(bool trimAfterwards, bool reachedEnd, std::int32_t frameToShow, bool resetCompletedLoopCount);
    void RaiseLoopCountChanged();
    void SelectFrame(std::uint32_t frameIndex, bool moveLoaderToThreadPool, bool fromTimer);
    void LoadFramesAsNeeded(bool moveToThreadPool);
    void RunLoader() noexcept;
    void EndLoaderRun(std::int32_t reason, HRESULT code);
    FrameReference MakeFrameReference(std::uint32_t frameIndex, const Images::CustomCanvasVirtualBitmap& frame);
    FrameReference CopyFrameReference(const FrameReference& reference);
    void AddClosedCallback(const FrameReference& reference);
    void TrimFrameCache();
    void OnFrameReferenceClosed(const Images::CustomCanvasVirtualBitmap& frame);
    std::uint64_t GetFrameByteSize();
    std::uint32_t GetMaxCachedFrames();
    std::uint32_t GetSpareReferenceCount();
    ::Microsoft::Graphics::Canvas::CanvasBitmap TakeSpareBitmap();
    void RaiseQueuedEvents();
    void QueueFailed(std::uint32_t frameIndex, std::uint32_t reason, HRESULT code, rt::hstring message);
    void QueueChanged(std::uint32_t frameIndex);
    // One thread raises a queue at a time, in order; what is queued meanwhile it raises too.
    template <typename T, typename Raise>
    void RaiseQueue(bool& raising, std::vector<T>& queue, Raise&& raise) {
        {
            std::lock_guard guard(m_lock);
            if (raising) return;
            raising = true;
        }
        for (;;) {
            std::vector<T> taken;
            {
                std::lock_guard guard(m_lock);
                taken = std::exchange(queue, {});
                if (taken.empty()) {
                    raising = false;
                    return;
                }
            }
            raise(taken);
        }
    }
    MultiFrameImages::CustomMultiFrameBitmap Strong() {
        return rt::as_projected<MultiFrameImages::CustomMultiFrameBitmap>(this);
    }

    mutable std::recursive_mutex m_lock;
    ImageInfoReadWriteCore::ImageContainerFormat m_containerFormat{};
    ::Windows::Graphics::Imaging::BitmapSize m_dimensions{};
    Win2DCore::DeviceWrapper m_device{nullptr};
    ::Windows::Storage::Streams::IRandomAccessStream m_stream{nullptr};
    rt::com_ptr<IWICImagingFactory> m_factory;
    rt::com_ptr<IWICBitmapDecoder> m_decoder;
    ImageMetadataReaderWriters::ImageMetadataReader m_metadataReader{nullptr};
    Images::CustomCanvasVirtualBitmapLoadOptions m_loadOptions{nullptr};
    std::uint32_t m_frameCount = 1;
    std::uint32_t m_currentFrameIndex = 0;
    std::int32_t m_targetFrameIndex = -1;
    bool m_targetIsExplicit = false;
    FrameReference m_currentFrameReference{nullptr};
    bool m_loadRequested = false;
    bool m_loaderRunning = false;
    Core::implementation::awaitable_event m_loadFinished;
    std::int32_t m_loadingFrameIndex = -1;
    bool m_loadingTarget = false;
    bool m_reloadRequested = false;
    std::vector<rt::IInspectable> m_queuedFrameEvents;
    bool m_raisingFrameEvents = false;
    std::uint32_t m_loadsInFlight = 0;
    bool m_closed = false;
    ImageDecodingCore::ComposedFrameCache m_composition;
    std::map<std::uint32_t, FrameReference> m_frameCache;
    ImageDecodingCore::ScratchBuffer m_pixelBuffer;
    std::vector<::Microsoft::Graphics::Canvas::CanvasBitmap> m_spareBitmaps;
    std::uint64_t m_frameByteSize = 0;
    bool m_composeFrames = true;
    bool m_isAnimatedContainer = false;
    bool m_isPlaying = false;
    double m_speed = 1.0;
    std::int32_t m_loopCountOverride = -1;
    std::vector<std::uint32_t> m_queuedLoopCounts;
    bool m_raisingLoopCountEvents = false;
    ::Windows::System::Threading::ThreadPoolTimer m_timer{nullptr};
    double m_lastTick = -1.0;
    std::int32_t m_pendingCompletedLoopCount = -1;
    std::uint32_t m_completedLoopCount = 0;
    MultiFrameImages::CustomContainerAnimationInfo m_containerAnimationInfo{nullptr};
    // Made before the object is shared: the runtime's reference count turns into a weak block on
    // first use, and making that block while other threads count references races.
    rt::weak_ref<MultiFrameImages::CustomMultiFrameBitmap> m_weakSelf;

    rt::event<FrameChangedHandler> m_frameChanged;
    rt::event<FrameFailedHandler> m_frameFailed;
    rt::event<BoolHandler> m_isPlayingChanged;
    rt::event<ObjectHandler> m_composeFramesChanged;
    rt::event<ObjectHandler> m_speedChanged;
    rt::event<ObjectHandler> m_loopCountOverrideChanged;
    rt::event<CountHandler> m_completedLoopCountChanged;
};

}  // namespace OrvinellComponent::MultiFrameImages::implementation
