#include "component/ImageEncoding/ExportColorProfile.h"

#include <vector>

#include "component/ImageEncoding/FrameMetadataAccess.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using ImageInfoReadWriteCore::PixelFormatInfoOnDemand;
using ImageInfoReadWriteCore::SucceedsOrFailsWithHresult;

bool IsAnyOf(const GUID& container, std::initializer_list<GUID> containers) noexcept {
    for (const GUID& c : containers)
        if (container == c) return true;
    return false;
}

// Containers option 0 keeps the input's profile in.
bool CanCarryProfile(const GUID& container) noexcept {
    return IsAnyOf(container, {GUID_ContainerFormatJpeg, GUID_ContainerFormatPng, GUID_ContainerFormatTiff,
                               GUID_ContainerFormatWmp, GUID_ContainerFormatHeif, GUID_ContainerFormatWebp});
}

// Containers an EXIF sRGB colour context can be written to (a PNG cannot say sRGB that way).
bool CanBeTaggedSrgb(const GUID& container) noexcept {
    return IsAnyOf(container, {GUID_ContainerFormatJpeg, GUID_ContainerFormatTiff, GUID_ContainerFormatWmp,
                               GUID_ContainerFormatHeif, GUID_ContainerFormatWebp});
}

PixelFormatInfoOnDemand& InfoOrBgra32(std::shared_ptr<PixelFormatInfoOnDemand>& info, bool& has) {
    if (!info) info = PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo();
    has = true;
    return *info;
}

// Fixed and float count as floating; unspecified as unsigned integer.
bool IsFloating(PixelFormatInfoOnDemand& info) {
    const std::uint32_t representation = info.NumericRepresentation();
    return representation == WICPixelFormatNumericRepresentationFixed ||
           representation == WICPixelFormatNumericRepresentationFloat;
}

void SetContexts(IWICBitmapFrameEncode* output, const ImageInfoReadWriteCore::ColorContextList& contexts) {
    rt::check_pointer(output);
    std::vector<IWICColorContext*> raw;
    for (const auto& context : contexts) raw.push_back(context.get());
    rt::check_hresult(output->SetColorContexts(static_cast<UINT>(raw.size()), raw.empty() ? nullptr : raw.data()));
}

enum class Branch { None, Copy, Srgb };

Branch ChooseBranch(std::int32_t option, bool same, const GUID& output, bool inFloating, bool outFloating) noexcept {
    switch (option) {
        case 0:
            if (inFloating != outFloating) return Branch::Srgb;
            return same || CanCarryProfile(output) ? Branch::Copy : Branch::Srgb;
        case 1: return Branch::Copy;
        case 2: return Branch::Srgb;
        default: return Branch::None;
    }
}

}  // namespace

void SetImageFrameColorProfile(const ImageEncoding::CustomExportOptions& options,
                               const rt::com_ptr<IWICImagingFactory>& factory,
                               const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                               const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state,
                               const FrameState& frameState) {
    const auto option = static_cast<std::int32_t>(options.ColorProfileOption());
    const GUID& output = state->OutputContainerFormat;
    const bool same = state->InputContainerFormat == output;
    const bool inFloating =
        IsFloating(InfoOrBgra32(frameState->InputPixelFormatInfo, frameState->HasInputPixelFormatInfo));
    const bool outFloating =
        IsFloating(InfoOrBgra32(frameState->OutputPixelFormatInfo, frameState->HasOutputPixelFormatInfo));

    // Processed pixels are no longer CMYK, so a CMYK profile no longer describes them.
    const bool processedCmyk =
        frameState->ModifyPixels && ImageInfoReadWriteCore::OptionalRead(
                                        [&] {
                                            return ImageInfoReadWriteCore::IsCmykPixelFormat(
                                                ImageInfoReadWriteCore::GetPixelFormat(inputFrame.get()));
                                        },
                                        false);
    bool drop = option == 3 || processedCmyk;
    bool srgb = false;

    switch (ChooseBranch(option, same, output, inFloating, outFloating)) {
        case Branch::Copy:
            if (drop) break;
            (void)SucceedsOrFailsWithHresult([&] {
                ImageInfoReadWriteCore::ColorContextList contexts;
                if (output == GUID_ContainerFormatPng) {
                    // A PNG holds one profile; an EXIF colour space has no chunk of its own.
                    auto primary = ImageInfoReadWriteCore::GetFramePrimaryColorContext(factory.get(), inputFrame.get());
                    if (primary) {
                        WICColorContextType type{};
                        rt::check_hresult(primary->GetType(&type));
                        if (type == WICColorContextProfile) {
                            contexts.push_back(std::move(primary));
                        } else if (type == WICColorContextExifColorSpace && !same) {
                            srgb = true;
                            drop = true;
                        }
                    }
                } else {
                    contexts = ImageInfoReadWriteCore::GetFrameColorContexts(factory.get(), inputFrame.get());
                }
                if (!contexts.empty()) SetContexts(outputFrame.get(), contexts);
            });
            break;
        case Branch::Srgb:
            srgb = true;
            if (outFloating || !CanBeTaggedSrgb(output)) {
                drop = true;
                break;
            }
            drop = !SucceedsOrFailsWithHresult([&] {
                rt::check_pointer(factory.get());
                rt::com_ptr<IWICColorContext> context;
                rt::check_hresult(factory->CreateColorContext(context.put()));
                rt::check_hresult(context->InitializeFromExifColorSpace(1));
                SetContexts(outputFrame.get(), {context});
            }) || drop;
            break;
        case Branch::None: break;
    }

    if (drop) {
        if (same && state->InputContainerFormat == GUID_ContainerFormatPng) {
            // The copied metadata of a PNG written again as PNG carries its colour chunks.
            (void)SucceedsOrFailsWithHresult([&] {
                const auto writer = GetFrameMetadataWriter(outputFrame.get(), *frameState);
                for (const char16_t* chunk : {u"/iCCP", u"/cHRM", u"/sRGB", u"/gAMA"})
                    (void)writer->RemoveMetadataByName(chunk);
            });
        } else {
            (void)SucceedsOrFailsWithHresult([&] { SetContexts(outputFrame.get(), {}); });
        }
    }
    frameState->OutputUsesSrgb = srgb;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
