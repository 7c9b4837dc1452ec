#pragma once
// Closable handles on one shared bitmap with one use count: the last handle to close closes it.
#include <memory>
#include <mutex>

#include "component/Images/CustomCanvasVirtualBitmapReference.g.h"
#include "component/Images/CustomReferenceManager.h"

namespace OrvinellComponent::Images::implementation {

class CustomCanvasVirtualBitmapReference : public CustomCanvasVirtualBitmapReferenceT<CustomCanvasVirtualBitmapReference> {
public:
    using Manager = CustomReferenceManager::CustomReferenceManagerInternal;

    CustomCanvasVirtualBitmapReference(Images::CustomCanvasVirtualBitmap bitmap, std::shared_ptr<Manager> manager)
        : m_bitmap(std::move(bitmap)), m_manager(std::move(manager)) {}
    ~CustomCanvasVirtualBitmapReference();

    // A reference with a new count of 1; the bitmap may be null.
    static Images::CustomCanvasVirtualBitmapReference Create(const Images::CustomCanvasVirtualBitmap& bitmap);

    Images::CustomCanvasVirtualBitmap Bitmap() const { return m_bitmap; }
    // Null once this reference is closed or every sibling has let go.
    Images::CustomCanvasVirtualBitmapReference CreateNewReference();
    void Close();

private:
    mutable std::recursive_mutex m_lock;
    bool m_closed = false;
    const Images::CustomCanvasVirtualBitmap m_bitmap;
    const std::shared_ptr<Manager> m_manager;
};

}  // namespace OrvinellComponent::Images::implementation
