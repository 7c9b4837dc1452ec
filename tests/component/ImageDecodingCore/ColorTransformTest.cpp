/*
 * Checks two WIC helpers by asking whether they hand back the object they were given or wrap it in
 * a new one. For color, the tests open JPEG and PNG fixtures, run ApplyColorTransform with
 * different profiles, color spaces and tagged-only settings, and then compare pointers or ask the
 * result for the IWICColorTransform interface. For pixel formats, a small in-memory bitmap is
 * converted to its own format and to another one.
 */
#include <gtest/gtest.h>

#include "WicSupport.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"

using namespace OrvinellComponent::ImageProcessingCore;
using OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace;
using namespace wic_support;

namespace {

// Holds the decoder beside its frame because ApplyColorTransform takes both.
struct Opened {
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
};

Opened Open(IWICImagingFactory* factory, const char* fixture) {
    Opened opened{DecoderOver(factory, FixtureBytes(fixture)), nullptr};
    opened.frame = FrameOf(opened.decoder.get());
    return opened;
}

// Tells a transform from a plain source by asking for the interface; a non-negative HRESULT means
// it is there.
bool IsColorTransform(IWICBitmapSource* source) {
    rt::com_ptr<IWICColorTransform> transform;
    return source->QueryInterface(IWICColorTransform::iid, transform.put_void()) >= 0;
}

}  // namespace

TEST(ApplyColorTransform, WhenSourceAndTargetDiffer) {
    auto factory = Factory();
    auto untagged = Open(factory.get(), "jpeg_rgb.jpg");
    auto tagged = Open(factory.get(), "png_meta_icc.png");
    // The frame is passed for both image arguments, so an unchanged result can be recognized by
    // comparing it with that frame.
    auto apply = [&](const Opened& image, std::span<const std::uint8_t> icc, CustomExifColorSpace space,
                     bool onlyTagged) {
        return ApplyColorTransform(factory.get(), false, image.decoder.get(), image.frame.get(), image.frame.get(), icc,
                                   space, onlyTagged);
    };
    IWICBitmapSource* untaggedSource = untagged.frame.get();
    // With no profile, sRGB needs no work and the same object returns. Adobe RGB does give a
    // transform, unless onlyTagged is set, which leaves images without a profile alone.
    EXPECT_EQ(apply(untagged, {}, CustomExifColorSpace::Srgb, false).get(), untaggedSource);
    EXPECT_TRUE(IsColorTransform(apply(untagged, {}, CustomExifColorSpace::AdobeRgb, false).get()));
    EXPECT_EQ(apply(untagged, {}, CustomExifColorSpace::AdobeRgb, true).get(), untaggedSource);

    // Two ICC profiles, even the same one, are always converted.
    auto profile = OrvinellComponent::ImageInfoReadWriteCore::GetColorContextBytes(
        OrvinellComponent::ImageInfoReadWriteCore::GetFramePrimaryColorContext(factory.get(), tagged.frame.get())
            .get());
    // The color space is Unknown and onlyTagged is set, so the profile bytes alone bring about the
    // conversion.
    auto transformed = apply(tagged, profile, CustomExifColorSpace::Unknown, true);
    ASSERT_TRUE(IsColorTransform(transformed.get()));
    WICPixelFormatGUID format{};
    transformed->GetPixelFormat(&format);
    EXPECT_EQ(format, GUID_WICPixelFormat32bppPBGRA);
    // Compares the number of pixels only, not their colors: the transform must keep the image's
    // dimensions.
    EXPECT_EQ(
        PbgraPixels(transformed.get()).size(),
        PbgraPixels(
            ConvertSourceToPixelFormatIfNeeded(factory.get(), tagged.frame.get(), GUID_WICPixelFormat32bppPBGRA).get())
            .size());
}

TEST(ConvertSourceToPixelFormatIfNeeded, SameFormatIsTheSameObject) {
    auto factory = Factory();
    rt::com_ptr<IWICBitmap> bitmap;
    ASSERT_EQ(factory->CreateBitmap(2, 2, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.put()), S_OK);
    EXPECT_EQ(ConvertSourceToPixelFormatIfNeeded(factory.get(), bitmap.get(), GUID_WICPixelFormat32bppPBGRA).get(),
              static_cast<IWICBitmapSource*>(bitmap.get()));
    auto converted = ConvertSourceToPixelFormatIfNeeded(factory.get(), bitmap.get(), GUID_WICPixelFormat64bppPRGBA);
    WICPixelFormatGUID format{};
    converted->GetPixelFormat(&format);
    EXPECT_EQ(format, GUID_WICPixelFormat64bppPRGBA);
}
