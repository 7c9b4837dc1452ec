#pragma once
// Reading metadata values by Windows property name through a WIC query reader, with the names'
// query lists per container. Missing or unreadable values are left out, never reported.
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

// Inserts each name that has a value into result under the name as given. factory and frame may
// be null (container reads); without them "System.Image.BitDepth" is left out.
void ReadMetadata(IWICMetadataQueryReader* queryReader, IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                  const Windows::Foundation::Collections::IIterable<rt::hstring>& names,
                  const Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>& result);

// One query; raises the read's or the conversion's failure, null for an empty value.
Windows::Foundation::IPropertyValue ReadSingleMetadataValue(IWICMetadataQueryReader* queryReader,
                                                            std::u16string_view query);

// VT_BOOL by hand, any non-zero value true; the rest through the property system.
Windows::Foundation::IPropertyValue PropVariantToIPropertyValueCorrected(const PROPVARIANT& value);

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
