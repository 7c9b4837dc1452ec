#include "component/ImageEncoding/ExportFrameMetadata.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "component/ImageEncoding/FrameMetadataAccess.h"
#include "component/ImageInfoReadWriteCore/ImageMetadataReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageMetadataWriterHelper.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/collections/vector.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using namespace std::string_view_literals;
using ImageInfoReadWriteCore::ScopedPropVariant;
using ImageInfoReadWriteCore::SucceedsOrFailsWithHresult;

// The properties a frame's metadata is copied by when its blocks are not: the orientation and the
// resolution tags are left to their own steps. The two query paths are the GPS time stamp, which
// has no property name, under a JPEG and under a TIFF-style root.
constexpr std::array kExportedFramePropertyNames{
    u"System.ApplicationName"sv,
    u"System.Author"sv,
    u"System.Comment"sv,
    u"System.Copyright"sv,
    u"System.DateAcquired"sv,
    u"System.Keywords"sv,
    u"System.Rating"sv,
    u"System.SimpleRating"sv,
    u"System.Subject"sv,
    u"System.Title"sv,
    u"System.GPS.AltitudeNumerator"sv,
    u"System.GPS.AltitudeDenominator"sv,
    u"System.GPS.AltitudeRef"sv,
    u"System.GPS.AreaInformation"sv,
    u"System.GPS.Date"sv,
    u"System.GPS.DestBearingNumerator"sv,
    u"System.GPS.DestBearingDenominator"sv,
    u"System.GPS.DestBearingRef"sv,
    u"System.GPS.DestDistanceNumerator"sv,
    u"System.GPS.DestDistanceDenominator"sv,
    u"System.GPS.DestDistanceRef"sv,
    u"System.GPS.DestLatitudeNumerator"sv,
    u"System.GPS.DestLatitudeDenominator"sv,
    u"System.GPS.DestLatitudeRef"sv,
    u"System.GPS.DestLongitudeNumerator"sv,
    u"System.GPS.DestLongitudeDenominator"sv,
    u"System.GPS.DestLongitudeRef"sv,
    u"System.GPS.Differential"sv,
    u"System.GPS.DOPNumerator"sv,
    u"System.GPS.DOPDenominator"sv,
    u"System.GPS.ImgDirectionNumerator"sv,
    u"System.GPS.ImgDirectionDenominator"sv,
    u"System.GPS.ImgDirectionRef"sv,
    u"System.GPS.LatitudeNumerator"sv,
    u"System.GPS.LatitudeDenominator"sv,
    u"System.GPS.LatitudeRef"sv,
    u"System.GPS.LongitudeNumerator"sv,
    u"System.GPS.LongitudeDenominator"sv,
    u"System.GPS.LongitudeRef"sv,
    u"System.GPS.MapDatum"sv,
    u"System.GPS.MeasureMode"sv,
    u"System.GPS.ProcessingMethod"sv,
    u"System.GPS.Satellites"sv,
    u"System.GPS.SpeedNumerator"sv,
    u"System.GPS.SpeedDenominator"sv,
    u"System.GPS.SpeedRef"sv,
    u"System.GPS.Status"sv,
    u"System.GPS.TrackNumerator"sv,
    u"System.GPS.TrackDenominator"sv,
    u"System.GPS.TrackRef"sv,
    u"System.GPS.VersionID"sv,
    u"System.Photo.ApertureNumerator"sv,
    u"System.Photo.ApertureDenominator"sv,
    u"System.Photo.BrightnessNumerator"sv,
    u"System.Photo.BrightnessDenominator"sv,
    u"System.Photo.CameraManufacturer"sv,
    u"System.Photo.CameraModel"sv,
    u"System.Photo.CameraSerialNumber"sv,
    u"System.Photo.Contrast"sv,
    u"System.Photo.DateTaken"sv,
    u"System.Photo.DigitalZoomNumerator"sv,
    u"System.Photo.DigitalZoomDenominator"sv,
    u"System.Photo.ExposureBiasNumerator"sv,
    u"System.Photo.ExposureBiasDenominator"sv,
    u"System.Photo.ExposureTimeNumerator"sv,
    u"System.Photo.ExposureTimeDenominator"sv,
    u"System.Photo.Flash"sv,
    u"System.Photo.FlashEnergyNumerator"sv,
    u"System.Photo.FlashEnergyDenominator"sv,
    u"System.Photo.FlashManufacturer"sv,
    u"System.Photo.FlashModel"sv,
    u"System.Photo.FNumberNumerator"sv,
    u"System.Photo.FNumberDenominator"sv,
    u"System.Photo.FocalLengthNumerator"sv,
    u"System.Photo.FocalLengthDenominator"sv,
    u"System.Photo.FocalLengthInFilm"sv,
    u"System.Photo.ISOSpeed"sv,
    u"System.Photo.LensManufacturer"sv,
    u"System.Photo.LensModel"sv,
    u"System.Photo.LightSource"sv,
    u"System.Photo.MaxApertureNumerator"sv,
    u"System.Photo.MaxApertureDenominator"sv,
    u"System.Photo.MeteringMode"sv,
    u"System.Photo.PeopleNames"sv,
    u"System.Photo.PhotometricInterpretation"sv,
    u"System.Photo.ProgramMode"sv,
    u"System.Photo.RelatedSoundFile"sv,
    u"System.Photo.Saturation"sv,
    u"System.Photo.Sharpness"sv,
    u"System.Photo.ShutterSpeedNumerator"sv,
    u"System.Photo.ShutterSpeedDenominator"sv,
    u"System.Photo.SubjectDistanceNumerator"sv,
    u"System.Photo.SubjectDistanceDenominator"sv,
    u"System.Photo.WhiteBalance"sv,
    u"/app1/ifd/gps/{ushort=7}"sv,
    u"/ifd/gps/{ushort=7}"sv,
};
static_assert(kExportedFramePropertyNames.size() == 96);

constexpr const char16_t* kOrientation = u"System.Photo.Orientation";

// Every metadata block of the input frame onto the output frame unchanged.
void CopyMetadataBlocks(IWICBitmapFrameDecode* input, IWICBitmapFrameEncode* output) {
    rt::check_pointer(input);
    rt::check_pointer(output);
    rt::com_ptr<IWICMetadataBlockReader> reader;
    rt::check_hresult(input->QueryInterface(IWICMetadataBlockReader::iid, reader.put_void()));
    rt::com_ptr<IWICMetadataBlockWriter> writer;
    rt::check_hresult(output->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()));
    rt::check_hresult(writer->InitializeFromBlockReader(reader.get()));
}

void CopyNamedProperties(IWICImagingFactory* factory, IWICBitmapFrameDecode* input, IWICBitmapFrameEncode* output,
                         ImageFrameEncodingInternalState& frameState) {
    std::vector<rt::hstring> list(kExportedFramePropertyNames.begin(), kExportedFramePropertyNames.end());
    const auto names = rt::single_threaded_vector(std::move(list));
    const Windows::Foundation::Collections::ValueSet values;
    ImageInfoReadWriteCore::ReadMetadata(GetFrameMetadataReader(input, frameState).get(), nullptr, nullptr, names,
                                         values);
    ImageInfoReadWriteCore::WriteMetadata(factory, GetFrameMetadataWriter(output, frameState).get(), values,
                                          rt::single_threaded_vector<rt::hstring>());
}

// The GIF delay of an animated output: the input's delay (a WebP frame's duration), or 0 when a
// frame of another container has none.
void WriteGifDelay(const ImageEncodingInternalState& state, IWICBitmapFrameDecode* input,
                   IWICBitmapFrameEncode* output) {
    using ImageInfoReadWriteCore::CustomFrameAnimationInfoRaw;
    CustomFrameAnimationInfoRaw info = ImageInfoReadWriteCore::OptionalRead(
        [&] { return ImageInfoReadWriteCore::GetCustomFrameAnimationInfoRaw(state.InputContainerFormat, input); },
        CustomFrameAnimationInfoRaw{});
    if (!info.IsDelayPresent && state.InputContainerFormat != state.OutputContainerFormat) {
        info.IsDelayPresent = true;
        info.Delay = 0;
    }
    (void)SucceedsOrFailsWithHresult(
        [&] { ImageInfoReadWriteCore::SetCustomFrameAnimationInfoRaw(state.OutputContainerFormat, output, info); });
}

// 0 and 1 both mean upright: only a non-upright orientation other than the one asked for, or a
// missing non-upright one, is reported.
CustomWICTranscodeResult OrientationResult(std::uint32_t stored, std::uint32_t requested) noexcept {
    const bool notStored = stored != requested && (stored > 1 || (requested != 0 && requested != 1));
    return notStored ? CustomWICTranscodeResult::MetadataOrientationNotStored : CustomWICTranscodeResult::Success;
}

struct TagPaths {
    const char16_t* x;
    const char16_t* y;
    const char16_t* unit;
};
constexpr TagPaths kJpegTags{u"/app1/ifd/{ushort=282}", u"/app1/ifd/{ushort=283}", u"/app1/ifd/{ushort=296}"};
constexpr TagPaths kTiffTags{u"/ifd/{ushort=282}", u"/ifd/{ushort=283}", u"/ifd/{ushort=296}"};

bool HoldsNonZeroRational(IWICMetadataQueryWriter* writer, const char16_t* path) noexcept {
    ScopedPropVariant value;
    return !rt::failed(writer->GetMetadataByName(path, value.put())) && value.type() == VT_UI8 &&
           value.get().uhVal.QuadPart != 0;
}

bool IsNearWhole(double v) noexcept { return std::fabs(v - std::round(v)) < 0.0005; }

// Numerator in the low half, denominator in the high half. A numerator past the rational's range
// (or not a number) is capped rather than converted out of range.
std::uint64_t PackRational(double value, std::uint32_t denominator) noexcept {
    const double scaled = std::round(value * denominator);
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t numerator = scaled >= kMax ? std::numeric_limits<std::uint32_t>::max()
                                    : scaled > 0   ? static_cast<std::uint32_t>(scaled)
                                                   : 0;
    return std::uint64_t{denominator} << 32 | numerator;
}

// VT_UI2 or VT_UI8.
HRESULT SetScalar(IWICMetadataQueryWriter* writer, const char16_t* path, VARTYPE type, std::uint64_t v) noexcept {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = type;
    if (type == VT_UI2)
        value.uiVal = static_cast<std::uint16_t>(v);
    else
        value.uhVal.QuadPart = v;
    return writer->SetMetadataByName(path, &value);
}

struct Resolution {
    double x = 96;
    double y = 96;
};

// A side not above 0 takes the other's value; with neither above 0 the input's resolution, or
// 96 x 96 when the input cannot tell.
Resolution ChooseResolution(double dpiX, double dpiY, IWICBitmapSource* input) noexcept {
    if (dpiX > 0) return {dpiX, dpiY > 0 ? dpiY : dpiX};
    if (dpiY > 0) return {dpiY, dpiY};
    double x = 0, y = 0;
    if (input == nullptr || rt::failed(input->GetResolution(&x, &y))) return {};
    return {x, y};
}

// Rewrites tags 282 and 283 as unsigned rationals (whole numbers over 1 when both sides are within
// 0.0005 of one, else thousandths) and 296 as inches, only where the copied metadata already holds
// a non-zero 282 or 283; stops silently at the first failure.
void RewriteResolutionTags(IWICMetadataQueryWriter* writer, bool jpegPaths, const Resolution& resolution) noexcept {
    const TagPaths& tags = jpegPaths ? kJpegTags : kTiffTags;
    if (!HoldsNonZeroRational(writer, tags.x) && !HoldsNonZeroRational(writer, tags.y)) return;
    const std::uint32_t denominator = IsNearWhole(resolution.x) && IsNearWhole(resolution.y) ? 1 : 1000;
    if (rt::failed(SetScalar(writer, tags.x, VT_UI8, PackRational(resolution.x, denominator)))) return;
    if (rt::failed(SetScalar(writer, tags.y, VT_UI8, PackRational(resolution.y, denominator)))) return;
    (void)SetScalar(writer, tags.unit, VT_UI2, 2);
}

}  // namespace

CustomWICTranscodeResult SetImageFrameMetadata(const ImageEncoding::CustomExportOptions& options,
                                               const ImageEncoding::CustomExportFrameOptions& frameOptions,
                                               const rt::com_ptr<IWICImagingFactory>& factory,
                                               const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                                               const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame,
                                               const ExportState& state, const FrameState& frameState) {
    const auto preserve = static_cast<std::int32_t>(options.PreserveMetadata());
    const std::uint32_t requested = frameOptions.MetadataOrientation();
    const bool same = state->InputContainerFormat == state->OutputContainerFormat;
    bool copied = false;
    std::uint32_t stored = 0;

    if (same && (state->IsGifToGifWithAllFrames || preserve == 1)) {
        // A failed block copy is not replaced by the named copy.
        copied = SucceedsOrFailsWithHresult([&] { CopyMetadataBlocks(inputFrame.get(), outputFrame.get()); });
        if (copied) stored = ImageInfoReadWriteCore::ReadFrameOrientationMetadata(inputFrame.get());
    } else if (preserve == 0 || preserve == 1) {
        (void)SucceedsOrFailsWithHresult(
            [&] { CopyNamedProperties(factory.get(), inputFrame.get(), outputFrame.get(), *frameState); });
    }

    // Copied blocks already carry the GIF delay and placement.
    if (!copied) {
        if (state->IsAnimatedGifOutput) WriteGifDelay(*state, inputFrame.get(), outputFrame.get());
        if (state->IsInputGif && state->IsOutputGif) {
            (void)SucceedsOrFailsWithHresult([&] {
                if (!frameState->HasGifFrameProperties) {
                    frameState->HasGifFrameProperties = true;
                    frameState->GifFrameProperties =
                        ImageDecodingCore::GetGifComposableFrameProperties(inputFrame.get());
                }
                ImageInfoReadWriteCore::SetGifComposableFrameProperties(outputFrame.get(),
                                                                        frameState->GifFrameProperties);
            });
        }
    }

    (void)SucceedsOrFailsWithHresult([&] {
        const auto writer = GetFrameMetadataWriter(outputFrame.get(), *frameState);
        if (requested != 0) {
            rt::check_hresult(SetScalar(writer.get(), kOrientation, VT_UI2, requested));
        } else {
            rt::check_hresult(writer->RemoveMetadataByName(kOrientation));
        }
        stored = requested;
    });

    frameState->FrameMetadataBlocksCopied = copied;
    return OrientationResult(stored, requested);
}

void SetImageFrameDpi(const ImageEncoding::CustomExportOptions& options,
                      const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                      const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state,
                      const FrameState& frameState) {
    const double dpiX = options.DpiX();
    const double dpiY = options.DpiY();
    const Resolution resolution = ChooseResolution(dpiX, dpiY, inputFrame.get());
    if (outputFrame) (void)outputFrame->SetResolution(resolution.x, resolution.y);
    // Without a resolution of its own the export passes the input's on and leaves copied tags alone.
    if (dpiX == 0 && dpiY == 0) return;
    (void)SucceedsOrFailsWithHresult([&] {
        RewriteResolutionTags(GetFrameMetadataWriter(outputFrame.get(), *frameState).get(),
                              state->InputContainerFormat == GUID_ContainerFormatJpeg, resolution);
    });
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
