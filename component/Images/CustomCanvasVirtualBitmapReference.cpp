/*
 * Shares one bitmap between handles through a common use count; whichever handle gives up the last
 * use closes the bitmap, by Close or by its destructor.
 */
#include "component/Images/CustomCanvasVirtualBitmapReference.h"

namespace OrvinellComponent::Images::implementation {

CustomCanvasVirtualBitmapReference::~CustomCanvasVirtualBitmapReference() {
    try {
        Close();
    } catch (...) {
    }
}

Images::CustomCanvasVirtualBitmapReference CustomCanvasVirtualBitmapReference::Create(
    const Images::CustomCanvasVirtualBitmap& bitmap) {
    return rt::make<CustomCanvasVirtualBitmapReference>(bitmap,
                                                        CustomReferenceManager::MakeCustomReferenceManagerInternal());
}

Images::CustomCanvasVirtualBitmapReference CustomCanvasVirtualBitmapReference::CreateNewReference() {
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return nullptr;
    }
    // The use is counted before the new handle exists, so a sibling closing meanwhile cannot be
    // the last.
    if (!m_manager->TryAddReference()) return nullptr;
    return rt::make<CustomCanvasVirtualBitmapReference>(m_bitmap, m_manager);
}

void CustomCanvasVirtualBitmapReference::Close() {
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        // Set under the lock, so repeated or concurrent calls give up this handle's use once.
        m_closed = true;
    }
    // "Last" comes from the decrement itself: counting afterwards lets two racing last Closes
    // both see zero.
    if (!m_manager->ReleaseLastReference()) return;
    if (m_bitmap) m_bitmap.Close();
}

}  // namespace OrvinellComponent::Images::implementation
