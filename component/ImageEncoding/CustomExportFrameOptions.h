#pragma once
// The geometry of one output frame (mirror, rotation, scale, crop) and the orientation to record
// in its metadata. Values are stored as given; the export decides what each means.
#include <cstdint>

#include "component/Core/LockedFields.h"
#include "component/ImageEncoding/CustomExportFrameOptions.g.h"

namespace OrvinellComponent::ImageEncoding::implementation {

class CustomExportFrameOptions : public CustomExportFrameOptionsT<CustomExportFrameOptions>,
                                 private Core::LockedFields {
public:
    using Vector2 = ::Windows::Foundation::Numerics::Vector2;
    using Rect = ::Windows::Foundation::Rect;

    CustomExportFlip Flip() const { return Get(m_flip); }
    void Flip(CustomExportFlip value) { Set(m_flip, value); }
    double Rotation() const { return Get(m_rotation); }
    void Rotation(double value) { Set(m_rotation, value); }
    Vector2 Scale() const { return Get(m_scale); }
    void Scale(const Vector2& value) { Set(m_scale, value); }
    Rect CropRect() const { return Get(m_cropRect); }
    void CropRect(const Rect& value) { Set(m_cropRect, value); }
    std::uint32_t MetadataOrientation() const { return Get(m_metadataOrientation); }
    void MetadataOrientation(std::uint32_t value) { Set(m_metadataOrientation, value); }

private:
    CustomExportFlip m_flip = CustomExportFlip::None;
    double m_rotation = 0.0;
    Vector2 m_scale{1.0F, 1.0F};
    Rect m_cropRect{};
    std::uint32_t m_metadataOrientation = 0;
};

}  // namespace OrvinellComponent::ImageEncoding::implementation
