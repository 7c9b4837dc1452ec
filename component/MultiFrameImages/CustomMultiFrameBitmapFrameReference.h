#pragma once
// A counted handle on one decoded frame of an animation. Copies share one use count; the copy
// whose Close takes the count to zero raises the closed event and closes the frame, so an
// application can keep a frame on screen while the player moves on.
#include <functional>
#include <memory>
#include <mutex>

#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomReferenceManager.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmapFrameReference.g.h"
#include "platform/runtime/event.h"

namespace OrvinellComponent::MultiFrameImages::implementation {

class CustomMultiFrameBitmapFrameReference
    : public CustomMultiFrameBitmapFrameReferenceT<CustomMultiFrameBitmapFrameReference> {
public:
    // Given the frame rather than the reference: the last Close may come from the destructor.
    using ClosedHandler = std::function<void(const Images::CustomCanvasVirtualBitmap&)>;
    using UseCount = std::shared_ptr<Images::CustomReferenceManager::CustomReferenceManagerInternal>;

    CustomMultiFrameBitmapFrameReference(std::uint32_t frameIndex, Images::CustomCanvasVirtualBitmap frame);
    CustomMultiFrameBitmapFrameReference(std::uint32_t frameIndex, Images::CustomCanvasVirtualBitmap frame,
                                         UseCount useCount);
    ~CustomMultiFrameBitmapFrameReference();

    std::uint32_t FrameIndex() const noexcept { return m_frameIndex; }
    Images::CustomCanvasVirtualBitmap Frame() const { return m_frame; }
    MultiFrameImages::CustomMultiFrameBitmapFrameReference CreateNewReference();
    void Close();

    // The player's recycling hook; never removed.
    void AddClosedHandler(ClosedHandler handler);

private:
    std::recursive_mutex m_lock;
    bool m_closed = false;
    const std::uint32_t m_frameIndex;
    const Images::CustomCanvasVirtualBitmap m_frame;
    const UseCount m_useCount;
    std::vector<ClosedHandler> m_closedHandlers;
};

class CustomMultiFrameBitmapFrameChangedArgs
    : public CustomMultiFrameBitmapFrameChangedArgsT<CustomMultiFrameBitmapFrameChangedArgs> {
public:
    explicit CustomMultiFrameBitmapFrameChangedArgs(std::uint32_t frameIndex) noexcept : m_frameIndex(frameIndex) {}
    std::uint32_t FrameIndex() const noexcept { return m_frameIndex; }

private:
    const std::uint32_t m_frameIndex;
};

// Reason 0: the request was given up without a decode error; 1: decoding or the loader failed.
class CustomMultiFrameBitmapFrameFailedArgs
    : public CustomMultiFrameBitmapFrameFailedArgsT<CustomMultiFrameBitmapFrameFailedArgs> {
public:
    CustomMultiFrameBitmapFrameFailedArgs(std::uint32_t frameIndex, std::uint32_t reason, std::int32_t errorCode,
                                          rt::hstring message)
        : m_frameIndex(frameIndex), m_reason(reason), m_errorCode(errorCode), m_message(std::move(message)) {}
    std::uint32_t FrameIndex() const noexcept { return m_frameIndex; }
    std::uint32_t Reason() const noexcept { return m_reason; }
    std::int32_t ErrorCode() const noexcept { return m_errorCode; }
    rt::hstring Message() const { return m_message; }

private:
    const std::uint32_t m_frameIndex;
    const std::uint32_t m_reason;
    const std::int32_t m_errorCode;
    const rt::hstring m_message;
};

}  // namespace OrvinellComponent::MultiFrameImages::implementation
