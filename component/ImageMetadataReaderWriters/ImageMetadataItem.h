#pragma once
// One entry of a metadata block: its schema, id and value, each a runtime object or null, fixed
// when made.
#include "component/ImageMetadataReaderWriters/ImageMetadataItem.g.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataItem : public ImageMetadataItemT<ImageMetadataItem> {
public:
    ImageMetadataItem(rt::IInspectable schema, rt::IInspectable id, rt::IInspectable value)
        : m_schema(std::move(schema)), m_id(std::move(id)), m_value(std::move(value)) {}

    rt::IInspectable Schema() const { return m_schema; }
    rt::IInspectable Id() const { return m_id; }
    rt::IInspectable Value() const { return m_value; }

private:
    const rt::IInspectable m_schema;
    const rt::IInspectable m_id;
    const rt::IInspectable m_value;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
