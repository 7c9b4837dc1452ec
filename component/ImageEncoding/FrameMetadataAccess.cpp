#include "component/ImageEncoding/FrameMetadataAccess.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

template <typename Query, typename Frame, typename Get>
rt::com_ptr<Query> Kept(rt::com_ptr<Query>& kept, Frame* frame, Get get) {
    if (!kept) {
        rt::check_pointer(frame);
        rt::com_ptr<Query> fetched;
        rt::check_hresult(get(frame, fetched.put()));
        rt::check_pointer(fetched.get());
        kept = std::move(fetched);
    }
    return kept;
}

}  // namespace

rt::com_ptr<IWICMetadataQueryReader> GetFrameMetadataReader(IWICBitmapFrameDecode* inputFrame,
                                                            ImageFrameEncodingInternalState& frameState) {
    return Kept(frameState.FrameMetadataReader, inputFrame,
                [](auto* frame, auto** reader) { return frame->GetMetadataQueryReader(reader); });
}

rt::com_ptr<IWICMetadataQueryWriter> GetFrameMetadataWriter(IWICBitmapFrameEncode* outputFrame,
                                                            ImageFrameEncodingInternalState& frameState) {
    return Kept(frameState.FrameMetadataWriter, outputFrame,
                [](auto* frame, auto** writer) { return frame->GetMetadataQueryWriter(writer); });
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
