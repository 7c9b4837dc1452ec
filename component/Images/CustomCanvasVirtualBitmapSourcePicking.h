#pragma once
// The first steps of loading an image: a decoder over the application's stream, and the choice
// of what to decode from it (the frame, or the container's preview or a thumbnail).
#include <cstdint>

#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace OrvinellComponent::Images::implementation {

struct OpenedDecoder {
    rt::com_ptr<IWICImagingFactory> factory;
    rt::com_ptr<IWICBitmapDecoder> decoder;
};

// A new imaging factory and a decoder over the stream, metadata cached on demand. Raises.
OpenedDecoder OpenDecoderOverStream(const ::Windows::Storage::Streams::IRandomAccessStream& stream);

// What a load decodes, and the frame whose metadata goes with it.
struct PickedSource {
    rt::com_ptr<IWICBitmapFrameDecode> frame;  // may be null for a source given to the loader
    // The frame, its preview or a thumbnail; null when only a preview was wanted and there is none.
    rt::com_ptr<IWICBitmapSource> source;
    // 0 applies the frame's orientation. 1 shows the source as it is: a preview whose aspect
    // contradicts the frame's, or a source the caller has turned upright.
    std::uint16_t orientationOverride = 0;
    bool isPreview = false;
};

// Raises when the frame cannot be had; a missing or failing preview or thumbnail counts as none.
PickedSource PickSource(IWICBitmapDecoder* decoder, std::uint32_t frameIndex, CustomPreviewOption previewOption);

}  // namespace OrvinellComponent::Images::implementation
