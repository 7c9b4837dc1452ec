#pragma once
// Writing and removing metadata values by Windows property name through one WIC query writer,
// with the names' query lists per container. A value that cannot be stored is not reported;
// only the walk over the caller's map or list raises.
#include <string_view>

#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

using MetadataValues = Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;
using MetadataNames = Windows::Foundation::Collections::IIterable<rt::hstring>;
using MetadataNameList = Windows::Foundation::Collections::IVector<rt::hstring>;

// Appends each name written at least once to written. Without a factory XMP arrays are skipped.
void WriteMetadata(IWICImagingFactory* factory, IWICMetadataQueryWriter* queryWriter, const MetadataValues& values,
                   const MetadataNameList& written);

// One value under one query or property name; raises the conversion's or the writer's failure.
void WriteSingleMetadataValue(IWICMetadataQueryWriter* queryWriter, std::u16string_view query,
                              const rt::IInspectable& value);

// Appends each name removed at least once to removed.
void RemoveMetadata(IWICMetadataQueryWriter* queryWriter, const MetadataNames& names, const MetadataNameList& removed);

// A name or query that a first-frame-or-container write of this container sends to the container.
bool IsContainerLevelName(const GUID& containerFormat, std::u16string_view key) noexcept;

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
