#include "component/MultiFrameImages/FrameFailureMessages.h"

#include <array>
#include <utility>

#include "platform/runtime/hresult.h"

namespace OrvinellComponent::MultiFrameImages {

namespace {

constexpr std::array<std::pair<HRESULT, const char16_t*>, 14> kMessages{{
    {E_FAIL, u"Unspecified error."},
    {E_OUTOFMEMORY, u"Not enough memory to decode the frame."},
    {E_INVALIDARG, u"An argument is not valid."},
    {E_NOTIMPL, u"Not implemented."},
    {E_ABORT, u"The operation was aborted."},
    {E_ILLEGAL_METHOD_CALL, u"A method was called at an unexpected time."},
    {WINCODEC_ERR_BADIMAGE, u"The image is damaged and cannot be decoded."},
    {WINCODEC_ERR_BADHEADER, u"The image header is damaged."},
    {WINCODEC_ERR_FRAMEMISSING, u"The image has no frame at that index."},
    {WINCODEC_ERR_COMPONENTNOTFOUND, u"No decoder was found for the image."},
    {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, u"The pixel format of the frame is not supported."},
    {WINCODEC_ERR_STREAMREAD, u"The image data could not be read."},
    {WINCODEC_ERR_BADMETADATAHEADER, u"The frame's metadata header is damaged."},
    {WINCODEC_ERR_VALUEOUTOFRANGE, u"A value in the image is out of range."},
}};

}  // namespace

rt::hstring FrameFailureMessage(HRESULT code) {
    for (const auto& [known, text] : kMessages)
        if (known == code) return rt::hstring(text);
    return rt::to_hstring(rt::system_message(code));
}

rt::hstring FrameFailureMessage(const rt::hresult_error& failure) {
    // message() falls back to the system text; prefer ours for a failure that left none.
    const auto left = failure.message();
    const auto system = rt::to_hstring(rt::system_message(failure.code()));
    return left.empty() || left == system ? FrameFailureMessage(failure.code()) : left;
}

}  // namespace OrvinellComponent::MultiFrameImages
