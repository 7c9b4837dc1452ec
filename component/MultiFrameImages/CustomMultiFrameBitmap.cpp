/*
 * Loads an image of one or more frames, shows one frame at a time and plays animations. LoadAsync
 * copies a multi-frame stream into memory so that later frames can still be decoded. Timer ticks
 * reach AdvanceAnimation, which picks a frame and calls SelectFrame, the same path that explicit
 * requests take; a single RunLoader at a time then decodes and publishes frames. State is guarded
 * by m_lock, and frame and loop events are queued under it and raised after it is released. Close
 * leaves the decoder and stream to the last load counted by BeginLoading and EndLoading.
 */
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"
#include "component/MultiFrameImages/FrameFailureMessages.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/RandomAccessStream.h"
#include "platform/threading/ThreadPoolTimer.h"
#include "platform/threading/performance_counter.h"
#include "platform/threading/resume_background.h"
#include "platform/threading/thread_pool.h"

namespace OrvinellComponent::MultiFrameImages::implementation {

namespace {

using ::Windows::Foundation::IAsyncAction;
using ::Windows::Storage::Streams::IRandomAccessStream;

constexpr std::int64_t kTimerPeriod100ns = 160'000;
constexpr double kDefaultDelayMs = 100.0;
constexpr double kShortestDelayMs = 16.0;
// A frame due within half of the 16 ms timer period is shown on this tick, not on the next, later
// one.
constexpr double kEarlyWindowMs = 8.0;
constexpr double kEarlyRuleMinFrameMs = 12.0;
// This is 16777216 bytes, for example 2048 x 2048 pixels at 4 bytes each; that size still counts
// as small, as the comparisons use <=.
constexpr std::uint64_t kLargeFrameBytes = 16u << 20;

// The fire-and-forget work has nobody to report to: a failure is dropped, never let out of a
// thread-pool callback where it would end the process.
template <typename F>
void DropFailures(F&& work) noexcept {
    try {
        work();
    } catch (...) {
        (void)rt::to_hresult();
    }
}

}  // namespace

double EffectiveFrameDelay(double delayMs) noexcept {
    // Written as a negated test so that NaN also gets the default. A delay of 0 or 10 becomes 100
    // ms, 12 becomes 16, and 40 stays 40.
    if (!(delayMs > 10.0)) return kDefaultDelayMs;
    return delayMs < kShortestDelayMs ? kShortestDelayMs : delayMs;
}

double ClampSpeed(double speed) noexcept {
    // The result stays between 0.01 and 100, so a frame delay can be divided by it; NaN fails the
    // first test and comes out as 100.
    const double upper = speed < 100.0 ? speed : 100.0;
    return upper > 0.01 ? upper : 0.01;
}

std::uint32_t FramesToMove(double elapsedMs, double frameMs) noexcept {
    // Counts the whole frames elapsed, plus one when the next is due within 8 ms. With 100 ms
    // frames, 93 ms gives 0 + 1 = 1 because 93 > 92, while 250 ms gives 2 since only 50 ms are
    // left over. Frames under 12 ms skip the early step, whose window would cover most of their
    // length.
    const double q = elapsedMs / frameMs;
    constexpr double kMax = double(std::numeric_limits<std::uint32_t>::max());
    std::uint32_t n = 0;
    // Capped before the cast, since converting a double outside the range of uint32_t is
    // undefined. Negative elapsed time, which can follow a frame shown early, gives 0.
    if (q > 0.0) n = q >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(q);
    const double remainder = elapsedMs - double(n) * frameMs;
    if (frameMs >= kEarlyRuleMinFrameMs && remainder > frameMs - kEarlyWindowMs &&
        n < std::numeric_limits<std::uint32_t>::max())
        ++n;
    return n;
}

CustomMultiFrameBitmap::~CustomMultiFrameBitmap() {
    // An exception leaving a destructor would end the process.
    try {
        Close();
    } catch (...) {
    }
}

::Windows::Foundation::IAsyncOperation<MultiFrameImages::CustomMultiFrameBitmap> CustomMultiFrameBitmap::LoadAsync(
    Win2DCore::DeviceWrapper device, IRandomAccessStream stream, Images::CustomCanvasVirtualBitmapLoadOptions options,
    bool /*copyToMemory*/, std::uint32_t frameIndex, bool composeFrames, bool clampFrameIndex) {
    if (!options) options = Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    co_await rt::resume_background();
    auto opened = Images::implementation::OpenDecoderOverStream(stream);
    UINT frameCount = 0;
    rt::check_hresult(opened.decoder->GetFrameCount(&frameCount));
    // A frame index past the end falls back to the first frame, not the last.
    if (clampFrameIndex && frameIndex >= frameCount) frameIndex = 0;
    // Passing no stream makes LoadFromDecoder keep no decoder, so the result stays on this frame:
    // CanChangeFrame gives false and Play does nothing.
    if (frameCount < 2 || static_cast<std::int32_t>(options.PreviewOption()) == 2) {
        co_return LoadFromDecoder(nullptr, std::move(device), std::move(opened.factory), std::move(opened.decoder),
                                  options, frameIndex, composeFrames);
    }
    stream.Seek(0);
    ::Windows::Storage::Streams::InMemoryRandomAccessStream memory;
    // Later frames are decoded long after this call, so the data is copied into memory that the
    // bitmap owns, and the caller's stream is not needed any more.
    co_await Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter(
        ::Windows::Storage::Streams::RandomAccessStream::CopyAsync(stream.GetInputStreamAt(0),
                                                                   memory.GetOutputStreamAt(0)));
    opened = {};
    memory.Seek(0);
    auto reopened = Images::implementation::OpenDecoderOverStream(memory);
    co_return LoadFromDecoder(memory, std::move(device), std::move(reopened.factory), std::move(reopened.decoder),
                              options, frameIndex, composeFrames);
}

MultiFrameImages::CustomMultiFrameBitmap CustomMultiFrameBitmap::LoadFromDecoder(
    IRandomAccessStream stream, Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory,
    rt::com_ptr<IWICBitmapDecoder> decoder, Images::CustomCanvasVirtualBitmapLoadOptions options,
    std::uint32_t frameIndex, bool composeFrames) {
    Images::implementation::CustomCanvasVirtualBitmapLoadRequest request;
    request.device = device;
    request.factory = factory.get();
    request.decoder = decoder.get();
    request.options = options;
    request.includeAnimationInfo = true;
    auto loaded =
        Images::implementation::CustomCanvasVirtualBitmap::LoadFromDecoder(request, frameIndex, composeFrames, {});
    if (!loaded.bitmap) return nullptr;
    const GUID container = ImageInfoReadWriteCore::GetDecoderContainerFormat(decoder.get());
    UINT frameCount = 0;
    rt::check_hresult(decoder->GetFrameCount(&frameCount));

    auto made = rt::make_self<CustomMultiFrameBitmap>();
    auto& self = *made;
    const bool preview = loaded.bitmap.IsPreview();
    if (stream) {
        // A preview keeps neither stream nor decoder, so it cannot change frames. Otherwise the
        // stream, factory and decoder are kept together, and StopAndReleaseResources drops them
        // together.
        if (preview) {
            stream.Close();
        } else {
            self.m_stream = std::move(stream);
            self.m_factory = factory;
            self.m_decoder = decoder;
        }
    }
    self.m_containerFormat = ImageInfoReadWriteCore::GetImageContainerFormat(container);
    ImageInfoReadWriteCore::Dimensions size;
    // A fully loaded first frame can stand in when the container states no size. For a preview or
    // a later frame the loaded bitmap's size may differ from the image's, so it is not used.
    if (frameIndex == 0 && !preview && loaded.bitmap.VirtualBitmap()) {
        size = ImageInfoReadWriteCore::GetContainerDimensions(decoder.get(), container);
        if (size.width == 0 || size.height == 0)
            size = {loaded.bitmap.Dimensions().Width, loaded.bitmap.Dimensions().Height};
    } else {
        size = ImageInfoReadWriteCore::GetContainerOrFirstFrameDimensions(decoder.get(), container);
    }
    self.m_dimensions = {size.width, size.height};
    self.m_device = std::move(device);
    self.m_loadOptions = std::move(options);
    self.m_frameCount = frameCount;
    self.m_currentFrameIndex = frameIndex;
    // The first frame gets no closed callback: its GPU bitmap is not recycled.
    self.m_currentFrameReference = rt::make<CustomMultiFrameBitmapFrameReference>(frameIndex, loaded.bitmap);
    self.m_composition = std::move(loaded.cache);
    self.m_composeFrames = composeFrames;
    try {
        const auto raw = ImageInfoReadWriteCore::GetCustomContainerAnimationInfoRaw(decoder.get());
        // Only animated GIF and WebP containers of two frames or more give animation facts.
        const bool animatedKind = container == GUID_ContainerFormatGif || container == GUID_ContainerFormatWebp;
        if (animatedKind && frameCount > 1) {
            self.m_isAnimatedContainer = true;
            self.m_containerAnimationInfo = rt::make<CustomContainerAnimationInfo>(
                raw.IsLoopCountPresent, raw.IsLoopCountPresent ? raw.LoopCount : 0u);
        }
    } catch (const rt::hresult_error&) {
    }
    auto projected = rt::as_projected<MultiFrameImages::CustomMultiFrameBitmap>(made);
    // The timer and the closed callbacks hold this weak reference, so neither keeps the bitmap
    // alive.
    self.m_weakSelf = rt::weak_ref<MultiFrameImages::CustomMultiFrameBitmap>(projected);
    return projected;
}

// Expands to two statements and so must be the whole body of a getter. The value is copied out
// before the guard lets go.
#define ORV_LOCKED(expr)           \
    std::lock_guard guard(m_lock); \
    return expr

ImageInfoReadWriteCore::ImageContainerFormat CustomMultiFrameBitmap::ContainerFormat() const {
    ORV_LOCKED(m_containerFormat);
}
::Windows::Graphics::Imaging::BitmapSize CustomMultiFrameBitmap::Dimensions() const { ORV_LOCKED(m_dimensions); }
Win2DCore::DeviceWrapper CustomMultiFrameBitmap::Device() const { ORV_LOCKED(m_device); }
// Frames can change only while the in-memory copy of the stream is held; once that is released
// this turns false.
bool CustomMultiFrameBitmap::CanChangeFrame() const { ORV_LOCKED(m_frameCount > 1 && m_stream); }
std::uint32_t CustomMultiFrameBitmap::FrameCount() const { ORV_LOCKED(m_frameCount); }
std::uint32_t CustomMultiFrameBitmap::CurrentFrameIndex() const { ORV_LOCKED(m_currentFrameIndex); }
std::int32_t CustomMultiFrameBitmap::TargetFrameIndex() const { ORV_LOCKED(m_targetFrameIndex); }
bool CustomMultiFrameBitmap::ComposeFrames() const { ORV_LOCKED(m_composeFrames); }
bool CustomMultiFrameBitmap::IsAnimatedContainer() const { ORV_LOCKED(m_isAnimatedContainer); }
MultiFrameImages::CustomContainerAnimationInfo CustomMultiFrameBitmap::ContainerAnimationInfo() const {
    ORV_LOCKED(m_containerAnimationInfo);
}
bool CustomMultiFrameBitmap::IsPlaying() const { ORV_LOCKED(m_isPlaying); }
std::uint32_t CustomMultiFrameBitmap::CompletedLoopCount() const { ORV_LOCKED(m_completedLoopCount); }
double CustomMultiFrameBitmap::Speed() const { ORV_LOCKED(m_speed); }
std::int32_t CustomMultiFrameBitmap::LoopCountOverride() const { ORV_LOCKED(m_loopCountOverride); }

#undef ORV_LOCKED

bool CustomMultiFrameBitmap::HasCurrentFrame() const {
    std::lock_guard guard(m_lock);
    if (!m_currentFrameReference) return false;
    const auto frame = m_currentFrameReference.Frame();
    return frame && frame.VirtualBitmap();
}

bool CustomMultiFrameBitmap::IsCurrentFramePreview() const {
    std::lock_guard guard(m_lock);
    if (!m_currentFrameReference) return false;
    const auto frame = m_currentFrameReference.Frame();
    return frame && frame.IsPreview();
}

FrameReference CustomMultiFrameBitmap::CreateCurrentFrameReference() {
    std::lock_guard guard(m_lock);
    // The caller gets a handle of its own to close; the one held here stays open.
    return m_currentFrameReference ? CopyFrameReference(m_currentFrameReference) : nullptr;
}

void CustomMultiFrameBitmap::ComposeFrames(bool value) {
    {
        std::lock_guard guard(m_lock);
        if (m_composeFrames == value) return;
        m_composeFrames = value;
    }
    // Raised after the lock is released, so a handler that waits for another thread using this
    // object does not block it. Setting the same value again raises nothing.
    m_composeFramesChanged(Strong(), nullptr);
}

void CustomMultiFrameBitmap::Speed(double value) {
    // Clamped before the comparison, so setting 500 when the speed is already 100 changes nothing
    // and raises nothing.
    value = ClampSpeed(value);
    {
        std::lock_guard guard(m_lock);
        if (m_speed == value) return;
        m_speed = value;
    }
    m_speedChanged(Strong(), nullptr);
}

void CustomMultiFrameBitmap::LoopCountOverride(std::int32_t value) {
    {
        std::lock_guard guard(m_lock);
        if (m_loopCountOverride == value) return;
        m_loopCountOverride = value;
    }
    m_loopCountOverrideChanged(Strong(), nullptr);
}

void CustomMultiFrameBitmap::BeginLoading() {
    // Counts a decode or metadata read in progress. Each successful call must be matched by one
    // EndLoading, or Close would leave the decoder and stream unreleased.
    std::lock_guard guard(m_lock);
    if (m_closed) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"Already closed.");
    ++m_loadsInFlight;
}

bool CustomMultiFrameBitmap::EndLoading() {
    bool closed;
    {
        std::lock_guard guard(m_lock);
        if (m_loadsInFlight != 0) --m_loadsInFlight;
        closed = m_closed;
        // Close left the decoder and stream alone because a load was using them; the last load to
        // end releases them.
        if (closed && m_loadsInFlight == 0) StopAndReleaseResources();
    }
    return !closed;
}

rt::com_ptr<IWICImagingFactory> CustomMultiFrameBitmap::GetWicFactory() {
    std::lock_guard guard(m_lock);
    if (m_closed) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"Already closed.");
    if (!m_factory) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"The object was not initialized with a stream.");
    return m_factory;
}

rt::com_ptr<IWICBitmapDecoder> CustomMultiFrameBitmap::GetDecoder() {
    std::lock_guard guard(m_lock);
    if (m_closed) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"Already closed.");
    if (!m_decoder) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"The object was not initialized with a stream.");
    return m_decoder;
}

void CustomMultiFrameBitmap::Close() {
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        // Set before anything is released, so that new loads are refused and closing frames hand
        // back no bitmaps for reuse. A second Close returns above.
        m_closed = true;
    }
    StopAndReleaseResources();
}

void CustomMultiFrameBitmap::StopAndReleaseResources() {
    std::lock_guard guard(m_lock);
    m_isPlaying = false;
    if (m_timer) {
        m_timer.Cancel();
        m_timer = nullptr;
    }
    // Each member is emptied before its contents are closed, so a second run, from the last
    // EndLoading, finds nothing to close twice.
    if (auto current = std::exchange(m_currentFrameReference, nullptr)) current.Close();
    for (auto& [index, reference] : std::exchange(m_frameCache, {})) reference.Close();
    for (auto& bitmap : std::exchange(m_spareBitmaps, {})) bitmap.Close();
    // A load still uses the decoder and the stream behind it; EndLoading calls here again once the
    // count is zero.
    if (m_loadsInFlight != 0) return;
    m_composition = {};
    if (m_pixelBuffer) m_pixelBuffer->clear();
    m_pixelBuffer = nullptr;
    m_decoder = nullptr;
    m_factory = nullptr;
    m_metadataReader = nullptr;
    if (auto stream = std::exchange(m_stream, nullptr)) stream.Close();
    m_device = nullptr;
}

// Metadata.

ImageMetadataReaderWriters::ImageMetadataReader CustomMultiFrameBitmap::GetMetadataReader() {
    std::lock_guard guard(m_lock);
    if (m_closed) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"Already closed.");
    if (!m_metadataReader)
        m_metadataReader = ImageMetadataReaderWriters::MakeImageMetadataReader(GetWicFactory(), GetDecoder());
    return m_metadataReader;
}

// The reader's own operation, with the decoder counted as in use for its whole run, so that a
// Close meanwhile leaves the decoder and stream to the last load that ends.
template <typename Start>
::Windows::Foundation::IAsyncOperation<CustomMultiFrameBitmap::MetadataValues>
CustomMultiFrameBitmap::ReadMetadataAsync(Start start) {
    auto strong = Strong();
    co_await rt::resume_background();
    // Stays outside the try block: if the bitmap is closed this raises without having counted, and
    // EndLoading must not run.
    BeginLoading();
    MetadataValues values{nullptr};
    try {
        values = co_await Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter(start(GetMetadataReader()));
    } catch (...) {
        (void)EndLoading();
        throw;
    }
    (void)EndLoading();
    co_return values;
}

::Windows::Foundation::IAsyncOperation<CustomMultiFrameBitmap::MetadataValues>
CustomMultiFrameBitmap::ReadFrameOrContainerMetadataAsync(MetadataNames names, std::uint32_t frameIndex) {
    // Captured by value because the lambda may run on a background thread after this method has
    // returned.
    return ReadMetadataAsync([names, frameIndex](const ImageMetadataReaderWriters::ImageMetadataReader& reader) {
        return reader.ReadFrameOrContainerMetadataAsync(names, frameIndex);
    });
}

::Windows::Foundation::IAsyncOperation<CustomMultiFrameBitmap::MetadataValues>
CustomMultiFrameBitmap::ReadFrameMetadataAsync(MetadataNames names, std::uint32_t frameIndex) {
    return ReadMetadataAsync([names, frameIndex](const ImageMetadataReaderWriters::ImageMetadataReader& reader) {
        return reader.ReadFrameMetadataAsync(names, frameIndex);
    });
}

::Windows::Foundation::IAsyncOperation<CustomMultiFrameBitmap::MetadataValues>
CustomMultiFrameBitmap::ReadContainerMetadataAsync(MetadataNames names) {
    return ReadMetadataAsync([names](const ImageMetadataReaderWriters::ImageMetadataReader& reader) {
        return reader.ReadContainerMetadataAsync(names);
    });
}

// Playback.

double CustomMultiFrameBitmap::NowMs() noexcept {
    // Ticks per second, asked for once: 0 means not yet asked and -1 means no counter. Threads
    // that race here store the same value. At 10000000 ticks per second the divisor below is 10000
    // ticks per millisecond.
    static std::atomic<std::int64_t> frequency{0};
    std::int64_t known = frequency.load();
    if (known < 0) return 0.0;
    if (known == 0) {
        LARGE_INTEGER value{};
        known = QueryPerformanceFrequency(&value) ? value.QuadPart : -1;
        frequency.exchange(known);
    }
    if (known <= 0) return 0.0;
    LARGE_INTEGER counter{};
    if (!QueryPerformanceCounter(&counter)) return 0.0;
    return double(counter.QuadPart) / (double(known) / 1000.0);
}

void CustomMultiFrameBitmap::Play() {
    // The returned action is not awaited by anyone; its body drops its own failures.
    (void)PlayCoreAsync();
}

IAsyncAction CustomMultiFrameBitmap::PlayCoreAsync() {
    // Playback is announced, the loader prepares frames, and the timer starts only after that run
    // has ended, so that the first step can find its frame decoded. The strong reference keeps the
    // bitmap alive across the wait.
    auto strong = Strong();
    try {
        {
            std::lock_guard guard(m_lock);
            // Without a kept stream nothing but the first frame can be shown.
            if (m_isPlaying || !m_isAnimatedContainer || m_frameCount <= 1 || !m_decoder) co_return;
            m_isPlaying = true;
            if (m_timer) {
                m_timer.Cancel();
                m_timer = nullptr;
            }
            m_lastTick = -1.0;
        }
        m_isPlayingChanged(strong, false);
        LoadFramesAsNeeded(true);
        if (auto running = LoaderRunToWaitFor()) co_await *running;
        std::lock_guard guard(m_lock);
        // The lock was free during the wait: Stop may have ended playback, or another Play may
        // have made a timer.
        if (m_isPlaying && !m_timer) {
            // With m_lastTick at -1 this only notes the starting time.
            AdvanceAnimation(NowMs());
            auto weak = m_weakSelf;
            m_timer = ::Windows::System::Threading::ThreadPoolTimer::CreatePeriodicTimer(
                [weak](const ::Windows::System::Threading::ThreadPoolTimer&) {
                    DropFailures([&] {
                        if (auto alive = weak.get())
                            rt::try_get_self<CustomMultiFrameBitmap>(alive)->AdvanceAnimation(NowMs());
                    });
                },
                ::Windows::Foundation::TimeSpan{kTimerPeriod100ns});
        }
    } catch (...) {
        // Leave a consistent stopped state behind rather than a playing object without a timer.
        (void)rt::to_hresult();
        std::lock_guard guard(m_lock);
        if (m_isPlaying && !m_timer) m_isPlaying = false;
    }
}

std::optional<Core::implementation::awaitable_event> CustomMultiFrameBitmap::LoaderRunToWaitFor() {
    std::lock_guard guard(m_lock);
    if (!m_loaderRunning) return std::nullopt;
    return m_loadFinished;
}

void CustomMultiFrameBitmap::Stop(bool resetCompletedLoopCount) {
    StopAnimation(true, false, -1, resetCompletedLoopCount);
}

void CustomMultiFrameBitmap::StopAndRewind() {
    {
        std::lock_guard guard(m_lock);
        if (m_frameCount <= 1) return;
    }
    StopAnimation(true, false, -1, true);
    // Done here and not through StopAnimation's frameToShow, which is ignored when nothing is
    // playing.
    SelectFrame(0, true, false);
}

void CustomMultiFrameBitmap::StopAnimation(bool trimAfterwards, bool reachedEnd, std::int32_t frameToShow,
                                           bool resetCompletedLoopCount) {
    // frameToShow is the frame to select, or -1 to stay on the current one; -2 is set below when
    // nothing was playing. State changes under the lock, then the frame, the playing event and the
    // loop event follow without it.
    DropFailures([&] {
        auto strong = Strong();
        bool loopEvent = false;
        {
            std::lock_guard guard(m_lock);
            if (resetCompletedLoopCount) {
                if (m_completedLoopCount != 0) {
                    m_completedLoopCount = 0;
                    m_queuedLoopCounts.push_back(0);
                    loopEvent = true;
                }
            } else if (m_pendingCompletedLoopCount >= 0 &&
                       std::uint32_t(m_pendingCompletedLoopCount) != m_completedLoopCount) {
                // A loop finished but not yet announced is counted now, before playback ends.
                m_completedLoopCount = std::uint32_t(m_pendingCompletedLoopCount);
                m_queuedLoopCounts.push_back(m_completedLoopCount);
                loopEvent = true;
            }
            m_pendingCompletedLoopCount = -1;
            if (!m_isPlaying) {
                frameToShow = -2;  // nothing else to do but the loop event
            } else {
                m_isPlaying = false;
                if (m_timer) {
                    m_timer.Cancel();
                    m_timer = nullptr;
                }
                m_lastTick = -1.0;
                // Drops a frame the timer asked for; one the caller asked for is still loaded.
                if (!m_targetIsExplicit) m_targetFrameIndex = -1;
            }
        }
        if (frameToShow == -2) {
            if (loopEvent) RaiseLoopCountChanged();
            return;
        }
        if (frameToShow >= 0) SelectFrame(std::uint32_t(frameToShow), trimAfterwards, false);
        m_isPlayingChanged(strong, reachedEnd);
        if (loopEvent) RaiseLoopCountChanged();
        // Closing frames and spare bitmaps can take a while; the stopping thread may be the UI's.
        if (trimAfterwards && !rt::threading::thread_pool::instance().submit([strong] {
                DropFailures([&] { rt::try_get_self<CustomMultiFrameBitmap>(strong)->TrimFrameCache(); });
            }))
            TrimFrameCache();
    });
}

void CustomMultiFrameBitmap::AdvanceAnimation(double now) {
    bool loopEvent = false;
    std::int32_t stopShowing = -2;  // -2: no stop
    std::uint32_t next = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_isPlaying) return;
        // The first tick after Play sets the base for measuring and moves no frame.
        if (m_lastTick < 0) {
            m_lastTick = now;
            return;
        }
        double delay = 0.0;
        if (m_currentFrameReference) {
            if (const auto frame = m_currentFrameReference.Frame()) {
                if (const auto info = frame.AnimationInfo(); info && info.IsDelayPresent()) delay = info.Delay();
            }
        }
        const double f = EffectiveFrameDelay(delay) / ClampSpeed(m_speed);
        std::uint32_t n = FramesToMove(now - m_lastTick, f);
        if (n == 0) return;
        // A positive override wins over the file's count, and without either the animation plays
        // once. A count of 0 from the file plays without end.
        std::uint32_t loops = 1;
        if (m_loopCountOverride > 0) {
            loops = std::uint32_t(m_loopCountOverride);
        } else if (m_containerAnimationInfo && m_containerAnimationInfo.IsLoopCountPresent()) {
            loops = m_containerAnimationInfo.LoopCount();
        }
        // A wrap noted on an earlier step is counted now, when the frame it led to has had its
        // time on screen.
        if (m_pendingCompletedLoopCount >= 0 && std::uint32_t(m_pendingCompletedLoopCount) != m_completedLoopCount) {
            m_completedLoopCount = std::uint32_t(m_pendingCompletedLoopCount);
            m_queuedLoopCounts.push_back(m_completedLoopCount);
            loopEvent = true;
        }
        m_pendingCompletedLoopCount = -1;
        const std::uint32_t frames = std::max<std::uint32_t>(m_frameCount, 1);
        // The final loop has been counted, so the animation ends on its last frame.
        if (loops != 0 && m_completedLoopCount >= loops) {
            stopShowing = std::int32_t(frames - 1);
        } else {
            // Steps from the frame still being loaded if there is one, so a slow decode does not
            // make the animation repeat steps. In 64 bits base + n cannot overflow.
            const std::uint64_t base =
                m_targetFrameIndex >= 0 ? std::uint64_t(m_targetFrameIndex) : m_currentFrameIndex;
            // With 10 frames, base 8 and n = 3, (8 + 3) / 10 adds one loop, and the next frame is
            // 11 % 10 = 1.
            std::uint64_t c = m_completedLoopCount + (base + n) / frames;
            bool toLast = false;
            if (loops != 0 && c >= loops) {
                // Finishing the last loop must not skip the last frame. With 10 frames, one loop,
                // frame 8 shown and n = 3, the step is cut to frame 9 and c = 1 is left pending;
                // the next step counts it and stops.
                if (m_frameCount > m_currentFrameIndex && m_frameCount - m_currentFrameIndex - 1 != 0) {
                    n = m_frameCount - m_currentFrameIndex - 1;
                    toLast = true;
                } else {
                    m_completedLoopCount =
                        std::uint32_t(std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
                    m_queuedLoopCounts.push_back(m_completedLoopCount);
                    m_pendingCompletedLoopCount = -1;
                    loopEvent = true;
                    stopShowing = -1;
                }
            }
            if (stopShowing == -2) {
                const std::uint64_t capped = std::min<std::uint64_t>(c, std::numeric_limits<std::int32_t>::max());
                if (capped != m_completedLoopCount) m_pendingCompletedLoopCount = std::int32_t(capped);
                // A single step adds the frame's exact length so that tick jitter does not add up;
                // a jump over several frames starts afresh from now.
                m_lastTick = n <= 1 ? m_lastTick + f : now;
                next = toLast ? m_frameCount - 1 : std::uint32_t((base + n) % frames);
            }
        }
    }
    // Raised before the stop, which sets the count back to 0, so handlers get the final count
    // first.
    if (loopEvent) RaiseLoopCountChanged();
    if (stopShowing != -2) {
        StopAnimation(false, true, stopShowing, true);
        return;
    }
    SelectFrame(next, false, true);
}

void CustomMultiFrameBitmap::RaiseLoopCountChanged() {
    auto strong = Strong();
    RaiseQueue(m_raisingLoopCountEvents, m_queuedLoopCounts, [&](const std::vector<std::uint32_t>& values) {
        // For 1, 2, 0 only 2 and 0 are raised; for 3, 0, 1 all three are, because a fall reports
        // both its sides.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i + 1 == values.size()) {
                m_completedLoopCountChanged(strong, values[i]);
            } else if (values[i + 1] < values[i]) {
                // A reset follows: both are raised; a rise a later value supersedes is not.
                m_completedLoopCountChanged(strong, values[i]);
                m_completedLoopCountChanged(strong, values[i + 1]);
                ++i;
            }
        }
    });
}

// Frame loading.

void CustomMultiFrameBitmap::QueueFailed(std::uint32_t frameIndex, std::uint32_t reason, HRESULT code,
                                         rt::hstring message) {
    // Called with m_lock held, like QueueChanged; RaiseQueuedEvents delivers later. Reason 0 goes
    // with S_OK for a request dropped or replaced, reason 1 with an error code for one that
    // failed.
    m_queuedFrameEvents.push_back(
        rt::make<CustomMultiFrameBitmapFrameFailedArgs>(frameIndex, reason, code, std::move(message)));
}

void CustomMultiFrameBitmap::QueueChanged(std::uint32_t frameIndex) {
    m_queuedFrameEvents.push_back(rt::make<CustomMultiFrameBitmapFrameChangedArgs>(frameIndex));
}

void CustomMultiFrameBitmap::RequestFrame(std::uint32_t frameIndex) { SelectFrame(frameIndex, true, false); }

void CustomMultiFrameBitmap::SelectFrame(std::uint32_t frameIndex, bool moveLoaderToThreadPool, bool fromTimer) {
    DropFailures([&] {
        auto strong = Strong();
        bool start = false;
        {
            std::lock_guard guard(m_lock);
            // The timer may not replace a frame the caller asked for.
            if (fromTimer && (!m_isPlaying || (m_targetFrameIndex >= 0 && m_targetIsExplicit))) return;
            const std::int32_t old = m_targetFrameIndex;
            // Asking for the shown frame withdraws any other target and loads nothing, unless a
            // reload has made the shown one out of date.
            if (frameIndex != m_currentFrameIndex || m_reloadRequested) {
                m_targetFrameIndex = std::int32_t(frameIndex);
                m_targetIsExplicit = !fromTimer;
                start = true;
            } else {
                m_targetFrameIndex = -1;
                m_targetIsExplicit = false;
            }
            // A request replaced before it was shown is reported: asking for 7 while 5 is pending
            // gives a failure for 5 with reason 0.
            if (old >= 0 && old != m_targetFrameIndex) QueueFailed(std::uint32_t(old), 0, S_OK, {});
        }
        RaiseQueuedEvents();
        if (start) LoadFramesAsNeeded(moveLoaderToThreadPool);
    });
}

void CustomMultiFrameBitmap::ReloadFrames() {
    {
        std::lock_guard guard(m_lock);
        // Further calls before the loader picks up the flag merge into one reload.
        if (m_frameCount < 2 || m_reloadRequested) return;
        m_reloadRequested = true;
    }
    LoadFramesAsNeeded(true);
}

void CustomMultiFrameBitmap::LoadFramesAsNeeded(bool moveToThreadPool) {
    {
        std::unique_lock guard(m_lock);
        if (!m_reloadRequested && m_targetFrameIndex >= 0 && std::uint32_t(m_targetFrameIndex) != m_currentFrameIndex) {
            if (const auto cached = m_frameCache.find(std::uint32_t(m_targetFrameIndex));
                cached != m_frameCache.end()) {
                // A frame decoded ahead is shown at once.
                m_currentFrameIndex = std::uint32_t(m_targetFrameIndex);
                m_targetFrameIndex = -1;
                m_targetIsExplicit = false;
                m_loadingTarget = false;
                // The cache keeps its own handle, so the current one is a copy and either can be
                // closed alone.
                auto old = std::exchange(m_currentFrameReference, CopyFrameReference(cached->second));
                QueueChanged(m_currentFrameIndex);
                // Closing and raising call out to other code, so they run without the lock; the
                // state is read afresh below.
                guard.unlock();
                if (old) old.Close();
                RaiseQueuedEvents();
                guard.lock();
            }
        }
        // The decode under way is for this very target, so its result may be shown even if the
        // target moves on before it ends.
        if (m_targetFrameIndex >= 0 && m_targetFrameIndex == m_loadingFrameIndex) m_loadingTarget = true;
        // Set before the check for a running loader: that loader looks at it under the lock before
        // ending, so a request is not lost.
        m_loadRequested = true;
        if (m_loaderRunning) return;
        m_loaderRunning = true;
        m_loadFinished = {};
    }
    if (!moveToThreadPool) {
        RunLoader();
        return;
    }
    auto strong = Strong();
    if (!rt::threading::thread_pool::instance().submit(
            [strong] { rt::try_get_self<CustomMultiFrameBitmap>(strong)->RunLoader(); })) {
        // Clears m_loaderRunning again and wakes waiters; otherwise no later request could start a
        // loader.
        EndLoaderRun(1, E_ABORT);
    }
}

void CustomMultiFrameBitmap::EndLoaderRun(std::int32_t reason, HRESULT code) {
    // Ends a run that cannot go on: a pending target is reported, the loader state is reset and
    // waiters are released. The event is swapped out under the lock because a new run may replace
    // m_loadFinished as soon as the lock is dropped.
    Core::implementation::awaitable_event finished;
    {
        std::lock_guard guard(m_lock);
        if (m_targetFrameIndex >= 0)
            QueueFailed(std::uint32_t(m_targetFrameIndex), std::uint32_t(reason), reason ? code : S_OK, {});
        m_targetFrameIndex = -1;
        m_targetIsExplicit = false;
        m_loadingTarget = false;
        m_reloadRequested = false;
        m_loadingFrameIndex = -1;
        m_loadRequested = false;
        m_loaderRunning = false;
        std::swap(finished, m_loadFinished);
    }
    RaiseQueuedEvents();
    finished.set();
}

// One decode at a time: each pass shows what the last decode gave and picks the frame to
// decode next, until nothing is wanted and no request came meanwhile. Nothing is kept ahead of
// the shown frame.
void CustomMultiFrameBitmap::RunLoader() noexcept {
    auto strong = Strong();
    // These two carry a decode into the next pass, which shows the frame, caches it or closes it.
    std::int32_t previousIndex = -1;
    Images::CustomCanvasVirtualBitmap previousFrame{nullptr};
    HRESULT lastError = E_FAIL;
    rt::hstring lastMessage;
    bool showAgain = false;
    ::Microsoft::Graphics::Canvas::CanvasBitmap spare{nullptr};
    try {
        for (;;) {
            std::vector<FrameReference> closeList;
            std::int32_t wanted = -1;
            bool compose = false;
            ImageDecodingCore::ComposedFrameCache composition;
            ImageDecodingCore::ScratchBuffer pixelBuffer;
            {
                std::lock_guard guard(m_lock);
                // Cleared as the pass begins, so a request made from now on brings another pass.
                m_loadRequested = false;
                const std::uint32_t frames = std::max<std::uint32_t>(m_frameCount, 1);
                const std::uint32_t maxCached =
                    m_isPlaying && m_frameCount != 0 ? std::min(GetMaxCachedFrames(), m_frameCount) : 0;
                std::uint32_t display = m_currentFrameIndex;
                if (m_targetFrameIndex >= 0) {
                    if (std::uint32_t(m_targetFrameIndex) == m_currentFrameIndex && !m_reloadRequested) {
                        m_targetFrameIndex = -1;
                        m_targetIsExplicit = false;
                    } else {
                        display = std::uint32_t(m_targetFrameIndex);
                    }
                }
                if (display != m_currentFrameIndex || m_reloadRequested) wanted = std::int32_t(display);
                // The frames to keep decoded ahead of the display frame, wrapping past the last.
                const std::uint64_t windowStart = std::uint64_t(display) + 1,
                                    windowEnd = std::uint64_t(display) + maxCached;
                // With 10 frames, frame 9 on display and 2 kept, the window is 10 to 11; frames 0
                // and 1 match through k + 10.
                auto inWindow = [&](std::uint64_t k) {
                    return maxCached != 0 && ((k >= windowStart && k <= windowEnd) ||
                                              (k + m_frameCount >= windowStart && k + m_frameCount <= windowEnd));
                };
                FrameReference show{nullptr};
                if (previousIndex >= 0 && previousFrame) {
                    const auto prev = std::uint32_t(previousIndex);
                    // Shown if it is the frame to display, or was decoded for a target that has
                    // since moved on. After a reload, showAgain lets the same index replace the
                    // shown frame.
                    if (!m_reloadRequested && (m_currentFrameIndex != display || showAgain) &&
                        (prev == display || m_loadingTarget)) {
                        show = MakeFrameReference(prev, previousFrame);
                        if (prev == display) wanted = -1;
                    }
                    if (!m_reloadRequested && inWindow(prev) && !m_frameCache.contains(prev)) {
                        // If the frame is also shown, the cache takes a copy of that handle;
                        // otherwise this is the frame's first handle.
                        if (auto kept = show ? CopyFrameReference(show) : MakeFrameReference(prev, previousFrame))
                            m_frameCache.emplace(prev, kept);
                    } else if (!show) {
                        // Neither shown nor kept. Wrapping it in a reference lets its closing hand
                        // the bitmap back for reuse.
                        closeList.push_back(MakeFrameReference(prev, previousFrame));
                    }
                }
                // The display frame needs no decoding, so the pass turns to the first frame after
                // it.
                if (wanted == -1 && maxCached != 0) wanted = std::int32_t(windowStart % frames);
                if (m_reloadRequested) {
                    for (auto& [index, reference] : std::exchange(m_frameCache, {})) closeList.push_back(reference);
                }
                std::uint32_t cachedAhead = 0;
                for (auto entry = m_frameCache.begin(); entry != m_frameCache.end();) {
                    const auto [k, reference] = *entry;
                    // The display frame was already decoded ahead. A copy is shown, since the
                    // cache's own handle may be closed just below.
                    if (k == display && display != m_currentFrameIndex && (!show || show.FrameIndex() != display)) {
                        if (show) closeList.push_back(show);
                        show = CopyFrameReference(reference);
                        wanted = -1;
                    }
                    if (inWindow(k)) {
                        if (wanted == std::int32_t(k)) {
                            wanted = std::int32_t((k + 1) % frames);
                            ++cachedAhead;
                        }
                        ++entry;
                    } else {
                        closeList.push_back(reference);
                        entry = m_frameCache.erase(entry);
                    }
                }
                // Nothing is decoded when enough frames are ahead or the next one is cached
                // already. With 10 frames, frame 8 on display and 0 visited before 9, the loop
                // ends with wanted = 0, which is in the cache.
                if (wanted >= 0 && cachedAhead != 0 &&
                    !(cachedAhead < maxCached && !m_frameCache.contains(std::uint32_t(wanted)))) {
                    wanted = -1;
                }
                if (show) {
                    m_currentFrameIndex = show.FrameIndex();
                    if (std::int32_t(m_currentFrameIndex) == m_targetFrameIndex) {
                        m_targetFrameIndex = -1;
                        m_targetIsExplicit = false;
                    }
                    if (m_currentFrameReference) closeList.push_back(m_currentFrameReference);
                    m_currentFrameReference = show;
                    QueueChanged(m_currentFrameIndex);
                } else if (previousIndex >= 0 && previousIndex == m_targetFrameIndex && !m_reloadRequested) {
                    m_targetFrameIndex = -1;
                    m_targetIsExplicit = false;
                    QueueFailed(std::uint32_t(previousIndex), 1, lastError, lastMessage);
                }
                // Decoding the same index twice in a row would repeat a failure without end, so
                // the run stops there, unless a reload was asked for.
                if (wanted < 0 || wanted == previousIndex) {
                    if (m_targetFrameIndex >= 0) {
                        QueueFailed(std::uint32_t(m_targetFrameIndex), 0, S_OK, {});
                        m_targetFrameIndex = -1;
                        m_targetIsExplicit = false;
                    }
                    if (wanted == previousIndex && !m_reloadRequested) wanted = -1;
                }
                // Remembers the reload for the next pass, as the flag is cleared here.
                showAgain = m_reloadRequested;
                m_reloadRequested = false;
                m_loadingTarget = wanted >= 0 && wanted == m_targetFrameIndex;
                m_loadingFrameIndex = wanted;
                previousFrame = nullptr;
                previousIndex = -1;
                lastError = E_FAIL;
                lastMessage = {};
                // Decoding works on a copy outside the lock; it is stored back only after a frame
                // was made.
                composition = m_composition;
                if (!m_pixelBuffer) m_pixelBuffer = std::make_shared<std::vector<std::uint8_t>>();
                pixelBuffer = m_pixelBuffer;
                // Playback composes frames even when ComposeFrames is false.
                compose = m_isPlaying || m_composeFrames;
            }
            if (wanted >= 0 && !spare) spare = TakeSpareBitmap();
            for (auto& reference : closeList) reference.Close();
            closeList.clear();
            RaiseQueuedEvents();
            if (wanted < 0) {
                Core::implementation::awaitable_event finished;
                {
                    std::lock_guard guard(m_lock);
                    // This check and the clearing of m_loaderRunning share one lock, so a request
                    // either is seen here or finds no loader and starts its own.
                    if (m_loadRequested) continue;
                    m_loadingTarget = false;
                    m_loadingFrameIndex = -1;
                    m_loaderRunning = false;
                    std::swap(finished, m_loadFinished);
                }
                if (spare) std::exchange(spare, nullptr).Close();
                finished.set();
                return;
            }
            // Closing the references above may have handed back a bitmap, so the spares are tried
            // a second time.
            if (!spare) spare = TakeSpareBitmap();
            Images::implementation::CustomCanvasVirtualBitmapLoadRequest request;
            {
                std::lock_guard guard(m_lock);
                request.device = m_device;
                request.options = m_loadOptions ? m_loadOptions : Images::MakeCustomCanvasVirtualBitmapLoadOptions();
                request.includeAnimationInfo = m_isAnimatedContainer;
                // Frames of up to 16 MiB share one pixel buffer across decodes; larger ones get
                // none.
                const bool small = m_frameCount >= 2 && GetFrameByteSize() <= kLargeFrameBytes;
                request.forceCanvasBitmap = m_isPlaying || small;
                if (small) request.pixelBuffer = pixelBuffer;
                request.reuse = spare;
            }
            if (!request.device)
                rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"No canvas device was provided or this class was disposed.");
            // Both calls raise once the bitmap is closed, and the local pointers keep the objects
            // alive for the raw ones in the request.
            const auto factory = GetWicFactory();
            const auto decoder = GetDecoder();
            BeginLoading();
            request.factory = factory.get();
            request.decoder = decoder.get();
            Images::CustomCanvasVirtualBitmap frame{nullptr};
            try {
                auto result = Images::implementation::CustomCanvasVirtualBitmap::LoadFromDecoder(
                    request, std::uint32_t(wanted), compose, composition);
                frame = std::move(result.bitmap);
                composition = std::move(result.cache);
            } catch (const rt::hresult_error& failure) {
                // One frame failing does not end the run; the next pass reports it if it was the
                // target.
                lastError = failure.code();
                lastMessage = FrameFailureMessage(failure);
            }
            // A spare the decoder did not take over is closed here; one that became the frame's
            // bitmap now belongs to the frame.
            if (spare && (!frame || frame.OriginalVirtualBitmap() != spare)) spare.Close();
            spare = nullptr;
            {
                std::lock_guard guard(m_lock);
                if (frame) m_composition = std::move(composition);
            }
            // The bitmap was closed during the decode: nobody will take the frame, so it is closed
            // here, and a pending target ends with reason 0.
            if (!EndLoading()) {
                if (frame) frame.Close();
                EndLoaderRun(0, S_OK);
                return;
            }
            previousFrame = std::move(frame);
            previousIndex = wanted;
            if (!previousFrame && lastError == E_FAIL && lastMessage.empty()) lastMessage = FrameFailureMessage(E_FAIL);
        }
    } catch (...) {
        // Covers a missing device or a closed bitmap as well; the run must end through
        // EndLoaderRun or waiters would hang.
        const HRESULT code = rt::to_hresult();
        if (spare) DropFailures([&] { spare.Close(); });
        EndLoaderRun(1, code);
    }
}

FrameReference CustomMultiFrameBitmap::MakeFrameReference(std::uint32_t frameIndex,
                                                          const Images::CustomCanvasVirtualBitmap& frame) {
    auto reference = rt::make<CustomMultiFrameBitmapFrameReference>(frameIndex, frame);
    AddClosedCallback(reference);
    return reference;
}

FrameReference CustomMultiFrameBitmap::CopyFrameReference(const FrameReference& reference) {
    auto copy = reference.CreateNewReference();
    if (copy) AddClosedCallback(copy);
    return copy;
}

void CustomMultiFrameBitmap::AddClosedCallback(const FrameReference& reference) {
    // Weak, since a frame reference may be held long after this bitmap is gone.
    auto weak = m_weakSelf;
    rt::try_get_self<CustomMultiFrameBitmapFrameReference>(reference)->AddClosedHandler(
        [weak](const Images::CustomCanvasVirtualBitmap& frame) {
            if (auto alive = weak.get()) rt::try_get_self<CustomMultiFrameBitmap>(alive)->OnFrameReferenceClosed(frame);
        });
}

void CustomMultiFrameBitmap::OnFrameReferenceClosed(const Images::CustomCanvasVirtualBitmap& frame) {
    std::lock_guard guard(m_lock);
    if (!frame || m_closed || m_spareBitmaps.size() >= GetSpareReferenceCount()) return;
    auto bitmap = frame.OriginalVirtualBitmap().try_as<::Microsoft::Graphics::Canvas::CanvasBitmap>();
    // Ownership is taken last, after the other tests have passed, so a bitmap is detached from its
    // frame only when it is kept here. Virtual bitmaps, which are not a CanvasBitmap, are not
    // reused.
    if (bitmap && frame.UnownOriginalVirtualBitmap()) m_spareBitmaps.push_back(std::move(bitmap));
}

::Microsoft::Graphics::Canvas::CanvasBitmap CustomMultiFrameBitmap::TakeSpareBitmap() {
    std::lock_guard guard(m_lock);
    if (m_spareBitmaps.empty()) return nullptr;
    auto last = std::move(m_spareBitmaps.back());
    m_spareBitmaps.pop_back();
    return last;
}

std::uint64_t CustomMultiFrameBitmap::GetFrameByteSize() {
    FrameReference current{nullptr};
    {
        std::lock_guard guard(m_lock);
        // 0 stands for not yet known. A format not listed below gives 0 again, so the size is then
        // worked out on each call.
        if (m_frameByteSize != 0) return m_frameByteSize;
        current = m_currentFrameReference;
    }
    std::uint64_t bytesPerPixel = 4;
    if (current && current.Frame()) {
        switch (current.Frame().PixelFormat()) {
            case 87:
            case 24: bytesPerPixel = 4; break;
            case 11:
            case 10: bytesPerPixel = 8; break;
            case 2: bytesPerPixel = 16; break;
            default: bytesPerPixel = 0; break;
        }
    }
    std::lock_guard guard(m_lock);
    // Widened before multiplying, so the product is 64-bit: 1920 x 1080 at 8 bytes is 16588800,
    // just under kLargeFrameBytes.
    m_frameByteSize = std::uint64_t(m_dimensions.Width) * m_dimensions.Height * bytesPerPixel;
    return m_frameByteSize;
}

std::uint32_t CustomMultiFrameBitmap::GetMaxCachedFrames() {
    std::lock_guard guard(m_lock);
    if (!m_isPlaying || m_frameCount <= 1) return 0;
    // Bounds the memory held: frames of up to 16 MiB are kept two ahead, larger ones singly.
    return std::min<std::uint32_t>(GetFrameByteSize() <= kLargeFrameBytes ? 2 : 1, m_frameCount);
}

std::uint32_t CustomMultiFrameBitmap::GetSpareReferenceCount() {
    std::lock_guard guard(m_lock);
    if (m_frameCount < 2) return 0;
    if (m_isPlaying) return GetFrameByteSize() <= kLargeFrameBytes ? 2 : 1;
    return 1;
}

void CustomMultiFrameBitmap::TrimFrameCache() {
    std::vector<FrameReference> closeList;
    std::vector<::Microsoft::Graphics::Canvas::CanvasBitmap> spares;
    ImageDecodingCore::ScratchBuffer buffer;
    {
        std::lock_guard guard(m_lock);
        // Playback may have started again before this ran on the thread pool.
        if (m_isPlaying) return;
        const bool small = m_frameCount > 1 && GetFrameByteSize() <= kLargeFrameBytes;
        // Nothing is playing here, so this is 0 and the whole cache is emptied.
        const std::uint32_t maxCached = GetMaxCachedFrames();
        const std::uint32_t maxSpares = GetSpareReferenceCount();
        if (!small) buffer = std::exchange(m_pixelBuffer, nullptr);
        if (m_frameCache.size() > maxCached) {
            // Frames furthest behind the shown one, in playing order, go first.
            std::vector<std::uint64_t> keys;
            for (const auto& [k, reference] : m_frameCache)
                keys.push_back(k <= m_currentFrameIndex ? std::uint64_t(k) + m_frameCount : k);
            std::sort(keys.begin(), keys.end());
            for (const auto key : keys) {
                if (m_frameCache.size() <= maxCached) break;
                // Undoes the shift made above: with 10 frames, key 10 is frame 0.
                const auto k = std::uint32_t(key >= m_frameCount ? key - m_frameCount : key);
                if (const auto entry = m_frameCache.find(k); entry != m_frameCache.end()) {
                    closeList.push_back(entry->second);
                    m_frameCache.erase(entry);
                }
            }
        }
        while (m_spareBitmaps.size() > maxSpares) {
            spares.push_back(std::move(m_spareBitmaps.back()));
            m_spareBitmaps.pop_back();
        }
    }
    // Closing happens after the lock is released; the callbacks may put bitmaps back as spares,
    // within the limit.
    if (buffer) buffer->clear();
    for (auto& reference : closeList) reference.Close();
    for (auto& bitmap : spares) bitmap.Close();
}

void CustomMultiFrameBitmap::RaiseQueuedEvents() {
    auto strong = Strong();
    // Both kinds of event share one queue, so handlers see changes and failures in the order they
    // were queued. Call this without m_lock held.
    RaiseQueue(m_raisingFrameEvents, m_queuedFrameEvents, [&](const std::vector<rt::IInspectable>& events) {
        for (const auto& record : events) {
            if (auto changed = record.try_as<MultiFrameImages::CustomMultiFrameBitmapFrameChangedArgs>()) {
                m_frameChanged(strong, changed);
            } else if (auto failed = record.try_as<MultiFrameImages::CustomMultiFrameBitmapFrameFailedArgs>()) {
                m_frameFailed(strong, failed);
            }
        }
    });
}

}  // namespace OrvinellComponent::MultiFrameImages::implementation
