#pragma once
// A colour profile's bytes, handed over once.
#include "component/ImageMetadata/CustomByteArrayWrapper.g.h"
#include "component/ImageMetadata/TakenOnceArray.h"

namespace OrvinellComponent::ImageMetadata::implementation {

class CustomByteArrayWrapper : public CustomByteArrayWrapperT<CustomByteArrayWrapper>,
                               public TakenOnceArray<std::uint8_t> {
public:
    using TakenOnceArray::TakenOnceArray;
    // 0 once taken.
    std::uint32_t Length() const { return heldCount(); }
};

}  // namespace OrvinellComponent::ImageMetadata::implementation

namespace OrvinellComponent::ImageMetadata {

inline CustomByteArrayWrapper MakeCustomByteArrayWrapper(rt::com_array<std::uint8_t> bytes) {
    return rt::make<implementation::CustomByteArrayWrapper>(std::move(bytes));
}

}  // namespace OrvinellComponent::ImageMetadata
