#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"

#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace OrvinellComponent::ImageProcessingCore {

namespace {

using namespace ImageInfoReadWriteCore;

// 0 an ICC profile, 1 sRGB, 2 Adobe RGB: the CustomExifColorSpace numbering.
using ColorKind = CustomExifColorSpace;

rt::com_ptr<IWICColorContext> MakeExifContext(IWICImagingFactory* factory, UINT colorSpace) {
    rt::com_ptr<IWICColorContext> context;
    rt::check_hresult(factory->CreateColorContext(context.put()));
    rt::check_hresult(context->InitializeFromExifColorSpace(colorSpace));
    return context;
}

struct SourceContext {
    rt::com_ptr<IWICColorContext> context;
    ColorKind kind = ColorKind::Srgb;
};

SourceContext FindSourceContext(IWICImagingFactory* factory, bool useContainerColorContexts, IWICBitmapDecoder* decoder,
                                IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& sourceFormat) {
    return OptionalRead(
        [&] {
            SourceContext found;
            if (useContainerColorContexts && decoder) found.context = GetContainerPrimaryColorContext(factory, decoder);
            // A source already converted between CMYK and RGB never takes the frame's profile.
            if (!found.context && frame && IsCmykPixelFormat(GetPixelFormat(frame)) == IsCmykPixelFormat(sourceFormat))
                found.context = GetFramePrimaryColorContext(factory, frame);
            if (found.context) {
                WICColorContextType type = WICColorContextUninitialized;
                rt::check_hresult(found.context->GetType(&type));
                if (type == WICColorContextProfile) {
                    found.kind = ColorKind::Unknown;
                } else {
                    const auto exif = GetCustomExifColorSpace(found.context.get());
                    if (exif != ColorKind::Unknown) found.kind = exif;
                }
            }
            return found;
        },
        SourceContext{});
}

// The colour context of the pixel format itself, else sRGB.
rt::com_ptr<IWICColorContext> PixelFormatContext(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    auto context = OptionalRead(
        [&] {
            rt::com_ptr<IWICColorContext> made;
            rt::check_hresult(GetPixelFormatInfo(factory, format)->GetColorContext(made.put()));
            return made;
        },
        rt::com_ptr<IWICColorContext>{});
    return context ? context : MakeExifContext(factory, 1);
}

}  // namespace

rt::com_ptr<IWICBitmapSource> ApplyColorTransform(IWICImagingFactory* factory, bool useContainerColorContexts,
                                                  IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                                                  IWICBitmapSource* source,
                                                  std::span<const std::uint8_t> targetIccProfile,
                                                  CustomExifColorSpace targetColorSpace,
                                                  bool onlyWhenSourceHasColorContext) {
    rt::check_pointer(factory);
    const WICPixelFormatGUID sourceFormat = GetPixelFormat(source);
    SourceContext from = FindSourceContext(factory, useContainerColorContexts, decoder, frame, sourceFormat);

    rt::com_ptr<IWICColorContext> target;
    ColorKind targetKind = ColorKind::Srgb;
    if (from.context || !onlyWhenSourceHasColorContext) {
        if (!targetIccProfile.empty()) {
            rt::check_hresult(factory->CreateColorContext(target.put()));
            rt::check_hresult(
                target->InitializeFromMemory(targetIccProfile.data(), static_cast<UINT>(targetIccProfile.size())));
            targetKind = ColorKind::Unknown;
        } else if (targetColorSpace == ColorKind::Srgb || targetColorSpace == ColorKind::AdobeRgb) {
            target = MakeExifContext(factory, static_cast<UINT>(targetColorSpace));
            targetKind = targetColorSpace;
        }
    }

    // Two ICC profiles are always converted; equal EXIF kinds never are.
    const bool sameKind = from.kind == targetKind && from.kind != ColorKind::Unknown;
    if ((!from.context && !target) || sameKind) return rt::com_ptr<IWICBitmapSource>(source);

    if (!target) target = MakeExifContext(factory, 1);
    if (!from.context) from.context = PixelFormatContext(factory, sourceFormat);

    rt::com_ptr<IWICColorTransform> transform;
    rt::check_hresult(factory->CreateColorTransformer(transform.put()));
    rt::check_hresult(transform->Initialize(source, from.context.get(), target.get(), GUID_WICPixelFormat32bppPBGRA));
    return rt::com_ptr<IWICBitmapSource>(transform.get());
}

rt::com_ptr<IWICBitmapSource> ApplyColorTransformOrConvertFirst(
    IWICImagingFactory* factory, bool useContainerColorContexts, IWICBitmapDecoder* decoder,
    IWICBitmapFrameDecode* frame, IWICBitmapSource* source, std::span<const std::uint8_t> targetIccProfile,
    ImageInfoReadWriteCore::CustomExifColorSpace targetColorSpace, bool onlyWhenSourceHasColorContext) {
    auto transform = [&](IWICBitmapSource* s) {
        return ApplyColorTransform(factory, useContainerColorContexts, decoder, frame, s, targetIccProfile,
                                   targetColorSpace, onlyWhenSourceHasColorContext);
    };
    try {
        return transform(source);
    } catch (const rt::hresult_error&) {
    }
    const WICPixelFormatGUID format = ImageInfoReadWriteCore::GetPixelFormat(source);
    if (format == GUID_WICPixelFormat32bppPBGRA || format == GUID_WICPixelFormat32bppBGRA ||
        format == GUID_WICPixelFormat32bppRGBA || format == GUID_WICPixelFormat24bppRGB ||
        format == GUID_WICPixelFormat24bppBGR)
        return rt::com_ptr<IWICBitmapSource>(source);
    return transform(ConvertSourceToPixelFormatIfNeeded(factory, source, GUID_WICPixelFormat32bppPBGRA).get());
}

rt::com_ptr<IWICBitmapSource> ConvertSourceToPixelFormatIfNeeded(IWICImagingFactory* factory, IWICBitmapSource* source,
                                                                 const WICPixelFormatGUID& target) {
    if (GetPixelFormat(source) == target) return rt::com_ptr<IWICBitmapSource>(source);
    rt::check_pointer(factory);
    rt::com_ptr<IWICFormatConverter> converter;
    rt::check_hresult(factory->CreateFormatConverter(converter.put()));
    rt::check_hresult(
        converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom));
    return rt::com_ptr<IWICBitmapSource>(converter.get());
}

}  // namespace OrvinellComponent::ImageProcessingCore
