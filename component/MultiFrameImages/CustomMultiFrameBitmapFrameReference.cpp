#include "component/MultiFrameImages/CustomMultiFrameBitmapFrameReference.h"

namespace OrvinellComponent::MultiFrameImages::implementation {

CustomMultiFrameBitmapFrameReference::CustomMultiFrameBitmapFrameReference(std::uint32_t frameIndex,
                                                                           Images::CustomCanvasVirtualBitmap frame)
    : CustomMultiFrameBitmapFrameReference(frameIndex, std::move(frame),
                                           Images::CustomReferenceManager::MakeCustomReferenceManagerInternal()) {}

CustomMultiFrameBitmapFrameReference::CustomMultiFrameBitmapFrameReference(std::uint32_t frameIndex,
                                                                           Images::CustomCanvasVirtualBitmap frame,
                                                                           UseCount useCount)
    : m_frameIndex(frameIndex), m_frame(std::move(frame)), m_useCount(std::move(useCount)) {}

CustomMultiFrameBitmapFrameReference::~CustomMultiFrameBitmapFrameReference() {
    // A frame that fails to close must not take the process down from a destructor.
    try {
        Close();
    } catch (...) {
    }
}

MultiFrameImages::CustomMultiFrameBitmapFrameReference CustomMultiFrameBitmapFrameReference::CreateNewReference() {
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return nullptr;
    }
    if (!m_useCount || !m_useCount->TryAddReference()) return nullptr;
    return rt::make<CustomMultiFrameBitmapFrameReference>(m_frameIndex, m_frame, m_useCount);
}

void CustomMultiFrameBitmapFrameReference::AddClosedHandler(ClosedHandler handler) {
    std::lock_guard lock(m_lock);
    m_closedHandlers.push_back(std::move(handler));
}

void CustomMultiFrameBitmapFrameReference::Close() {
    std::vector<ClosedHandler> handlers;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        m_closed = true;
        handlers = std::move(m_closedHandlers);
    }
    if (!m_useCount || !m_useCount->ReleaseLastReference()) return;
    for (const auto& handler : handlers) {
        try {
            handler(m_frame);
        } catch (...) {
            if (!rt::is_disconnected_failure(rt::to_hresult())) throw;
        }
    }
    if (m_frame) m_frame.Close();
}

}  // namespace OrvinellComponent::MultiFrameImages::implementation
