// What a loaded frame's pixels are for the export graph (HDR, profile, white levels), and the
// realizer options chosen from them, the device and the export options.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.h"
#include "component/Effects/GroupedEffectData.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ExportColorInfo.h"
#include "component/ImageMetadata/CustomColorProfileInfo.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Images/CustomColorProfile.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/runtime/collections/vector.h"

namespace {

namespace Impl = OrvinellComponent::ImageEncoding::implementation;
namespace Images = OrvinellComponent::Images;
using namespace OrvinellComponent::ImageEncoding;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr std::int32_t kBgra = 87, kHalf = 10, kFloat = 2, kUInt16 = 11;

// A frame as the loader would describe it; only the facts the export reads.
struct Facts {
    std::int32_t format = kBgra;
    bool explicitHdr = false;
    const GUID* original = nullptr;  // the decoded WIC format
    Images::CustomColorProfile profile{nullptr};
    bool applied = false;
    float sdr = 0;
    float hdrReference = 0;
};

Images::CustomCanvasVirtualBitmap Bitmap(const Facts& f) {
    Images::implementation::CustomCanvasVirtualBitmapFields fields;
    fields.pixelFormat = static_cast<OrvinellComponent::ImageDecodingCore::DirectXPixelFormat>(f.format);
    fields.isExplicitHdr = f.explicitHdr;
    if (f.original)
        fields.originalPixelFormatInfo = OrvinellComponent::ImageMetadata::MakeCustomWICPixelFormatInfoFromWicFormat(
            wic_support::Factory().get(), *f.original);
    fields.colorProfile = f.profile;
    fields.hasAppliedColorProfile = f.applied;
    fields.sdrLuminance = f.sdr;
    fields.hdrReferenceLuminance = f.hdrReference;
    const Images::CustomCanvasVirtualBitmap bitmap =
        rt::make<Images::implementation::CustomCanvasVirtualBitmap>(std::move(fields));
    bitmap.SetDoNotCloseResourcesOnClose();  // the profiles are shared between cases
    return bitmap;
}

// An ICC header alone, enough for its colour model.
OrvinellComponent::ImageMetadata::CustomColorProfileInfo InfoOfModel(const char (&space)[5]) {
    std::array<std::uint8_t, 132> icc{};
    icc[3] = 132;
    std::copy(space, space + 4, icc.begin() + 16);
    std::copy("acsp", "acsp" + 4, icc.begin() + 36);
    return OrvinellComponent::ImageMetadata::ParseIccProfileInfo(icc);
}

Images::CustomColorProfile Profile(const ColorManagementProfile& colorProfile, const char (&space)[5] = "RGB ",
                                   bool cmyk = false) {
    auto profile = rt::make_self<Images::implementation::CustomColorProfile>(
        colorProfile, OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace::Unknown, cmyk);
    profile->SetInfo(InfoOfModel(space));
    return rt::as_projected<Images::CustomColorProfile>(profile);
}

const ColorManagementProfile kSrgb = ColorManagementProfile(CanvasColorSpace::Srgb);
const ColorManagementProfile kExtended =
    ColorManagementProfile::CreateExtended(::Microsoft::Graphics::Canvas::Effects::ColorManagementExtendedProfile{});

TEST(ExportColorFacts, HdrByFormatOrExplicitAndTreatedByTheOption) {
    struct Case {
        Facts facts;
        bool hdr;
        bool treated[4];  // by TreatImageAsHdr 0, 1, 2, 3
    } cases[] = {
        {{kBgra}, false, {false, false, false, false}},
        {{kUInt16, false, &GUID_WICPixelFormat64bppRGBA}, false, {false, false, false, false}},
        {{kHalf, false, &GUID_WICPixelFormat64bppRGBAHalf}, true, {true, true, false, false}},
        {{kFloat, false, &GUID_WICPixelFormat128bppRGBAFloat}, true, {true, true, false, false}},
        {{kHalf, false, &GUID_WICPixelFormat64bppRGBAFixedPoint}, true, {true, false, false, false}},
        {{kHalf}, true, {true, false, false, false}},  // no decoded format: unsigned integer
        {{kHalf, true, &GUID_WICPixelFormat32bppR10G10B10A2HDR10}, true, {true, false, true, false}},
        {{kBgra, true}, true, {true, false, true, false}},
    };
    for (const auto& c : cases) {
        const auto bitmap = Bitmap(c.facts);
        EXPECT_EQ(Impl::IsBitmapHdr(bitmap), c.hdr) << c.facts.format;
        for (std::int32_t option = 0; option < 4; ++option)
            EXPECT_EQ(Impl::ShouldTreatBitmapAsHdr(bitmap, static_cast<CustomTreatImageAsHdr>(option)),
                      c.treated[option])
                << c.facts.format << " explicit " << c.facts.explicitHdr << " option " << option;
    }
    EXPECT_FALSE(Impl::IsBitmapHdr(nullptr));
    EXPECT_FALSE(Impl::ShouldTreatBitmapAsHdr(nullptr, CustomTreatImageAsHdr::AnyHdr));
}

TEST(ExportColorFacts, TheProfileStillToApplyAndTheOneToReadBy) {
    const auto rgb = Profile(kSrgb);
    struct Case {
        const char* what;
        Facts facts;
        std::int32_t option;
        bool ignoreMismatch;
        ColorManagementProfile profile;
        ColorManagementProfile processing;
    } cases[] = {
        {"usable", {kBgra, false, &GUID_WICPixelFormat32bppBGRA, rgb}, 0, true, kSrgb, kSrgb},
        {"option 3 reads without it", {kBgra, false, &GUID_WICPixelFormat32bppBGRA, rgb}, 3, true, kSrgb, nullptr},
        {"applied while decoding", {kBgra, false, &GUID_WICPixelFormat32bppBGRA, rgb, true}, 0, true, nullptr, nullptr},
        {"CMYK",
         {kBgra, false, &GUID_WICPixelFormat32bppBGRA, Profile(kSrgb, "CMYK", true)},
         0,
         true,
         nullptr,
         nullptr},
        {"grey profile on colour pixels",
         {kBgra, false, &GUID_WICPixelFormat32bppBGRA, Profile(kSrgb, "GRAY")},
         0,
         true,
         nullptr,
         nullptr},
        {"mismatch allowed",
         {kBgra, false, &GUID_WICPixelFormat32bppBGRA, Profile(kSrgb, "GRAY")},
         0,
         false,
         kSrgb,
         kSrgb},
        {"mismatch without format facts", {kBgra, false, nullptr, Profile(kSrgb, "GRAY")}, 0, true, kSrgb, kSrgb},
        // An extended-range profile reads no HDR image exported as standard range.
        {"extended, HDR not treated",
         {kHalf, false, &GUID_WICPixelFormat64bppRGBAFixedPoint, Profile(kExtended)},
         0,
         true,
         kExtended,
         nullptr},
        {"extended, HDR treated",
         {kHalf, false, &GUID_WICPixelFormat64bppRGBAHalf, Profile(kExtended)},
         0,
         true,
         kExtended,
         kExtended},
    };
    for (const auto& c : cases) {
        const auto info =
            Impl::GetExportImageColorInfo(Bitmap(c.facts), static_cast<CustomExportColorProfileOption>(c.option),
                                          c.ignoreMismatch, CustomTreatImageAsHdr::FloatingPointOnly, 0);
        EXPECT_EQ(info.ColorProfile, c.profile) << c.what;
        EXPECT_EQ(info.ProcessingColorProfile, c.processing) << c.what;
    }
    const auto none = Impl::GetExportImageColorInfo(nullptr, CustomExportColorProfileOption::Automatic, true,
                                                    CustomTreatImageAsHdr::AnyHdr, 100);
    EXPECT_EQ(none.PixelFormat, DirectXPixelFormat::B8G8R8A8UIntNormalized);
    EXPECT_EQ(none.NaturalColorSpace, CanvasColorSpace::Srgb);
    EXPECT_FALSE(none.ColorProfile || none.IsHdr || none.TreatAsHdr || none.HdrReferenceLuminance != 0);
}

TEST(ExportColorFacts, WhiteLevelsOfTreatedHdrImages) {
    struct Case {
        Facts facts;
        CustomTreatImageAsHdr treat;
        float defaultReference;
        float reference;
        CanvasColorSpace space;
    } cases[] = {
        {{kHalf, true, nullptr, nullptr, false, 203, 100},
         CustomTreatImageAsHdr::AnyHdr,
         0,
         100,
         CanvasColorSpace::ScRgb},
        {{kHalf, true, nullptr, nullptr, false, 203, 0},
         CustomTreatImageAsHdr::AnyHdr,
         120,
         120,
         CanvasColorSpace::ScRgb},
        {{kFloat, true}, CustomTreatImageAsHdr::AnyHdr, 0, 80, CanvasColorSpace::ScRgb},
        // A float bitmap that is not explicitly HDR is not treated as HDR by option 2.
        {{kFloat, false, &GUID_WICPixelFormat128bppRGBAFloat, nullptr, false, 0, 300},
         CustomTreatImageAsHdr::ExplicitHdrOnly,
         120,
         0,
         CanvasColorSpace::ScRgb},
        {{kUInt16, true, nullptr, nullptr, false, 203, 100},
         CustomTreatImageAsHdr::Never,
         120,
         0,
         CanvasColorSpace::Srgb},
    };
    for (const auto& c : cases) {
        const auto info = Impl::GetExportImageColorInfo(Bitmap(c.facts), CustomExportColorProfileOption::Automatic,
                                                        true, c.treat, c.defaultReference);
        EXPECT_EQ(info.HdrReferenceLuminance, c.reference) << c.facts.format;
        EXPECT_EQ(info.SdrLuminance, c.facts.sdr) << c.facts.format;
        EXPECT_EQ(info.NaturalColorSpace, c.space) << c.facts.format;
        EXPECT_EQ(static_cast<std::int32_t>(info.PixelFormat), c.facts.format);
    }
}

OrvinellComponent::Win2DCore::DeviceWrapper DeviceWith(std::set<std::int32_t> precisions) {
    graphics::DeviceProfile profile;
    profile.bufferPrecisions = std::move(precisions);
    return rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(graphics::CreateDevice(profile));
}

CustomExportOptions Options() { return rt::make<Impl::CustomExportOptions>(); }

struct Inputs {
    std::int32_t s = kBgra;  // the bitmap's DXGI format
    std::int32_t o = kBgra;  // the writer's
    std::uint32_t maxBits = 8;
    bool treatAsHdr = false;
    bool isHdrOutput = false;
};

OrvinellComponent::Effects::EffectRealizerOptions Realize(const Inputs& in, const CustomExportOptions& options,
                                                          const OrvinellComponent::Win2DCore::DeviceWrapper& device,
                                                          const ColorManagementProfile& processing = nullptr,
                                                          float sdr = 0, float hdrReference = 0) {
    Impl::ExportImageColorInfo info;
    info.PixelFormat = static_cast<DirectXPixelFormat>(in.s);
    return Impl::CreateExportEffectRealizerOptions(device, in.maxBits, in.treatAsHdr, sdr, hdrReference, info,
                                                   processing, static_cast<DirectXPixelFormat>(in.o), in.isHdrOutput,
                                                   options);
}

const std::set<std::int32_t> kAllPrecisions{0, 1, 2, 3, 4};

// The working space by image range and HDR output, and the buffer precision by option, image and
// output formats and what the device supports (0 8-bit, 2 16-bit integer, 3 half, 4 float).
TEST(ExportRealizerOptions, ProcessingSpaceAndPrecision) {
    struct Case {
        const char* what;
        Inputs in;
        std::int32_t space, precision;
        bool atLeastImage;
        std::set<std::int32_t> device;
        std::int32_t p;
        CanvasColorSpace processing;
        bool inImage;
        std::int32_t dynamicRange = 0;
    } cases[] = {
        {"8-bit sRGB, defaults", {}, 4, 1, true, kAllPrecisions, 0, CanvasColorSpace::Srgb, true},
        {"16-bit in and out, defaults",
         {kUInt16, kUInt16, 16},
         4,
         1,
         true,
         kAllPrecisions,
         2,
         CanvasColorSpace::Srgb,
         true},
        {"16-bit without 16-bit buffers",
         {kUInt16, kUInt16, 16},
         4,
         1,
         true,
         {0, 3, 4},
         0,
         CanvasColorSpace::Srgb,
         true},
        {"half HDR in scRGB", {kHalf, kHalf, 16, true}, 0, 1, true, kAllPrecisions, 3, CanvasColorSpace::ScRgb, false},
        {"half HDR, no half buffers",
         {kHalf, kHalf, 16, true},
         0,
         1,
         true,
         {0, 2, 4},
         0,
         CanvasColorSpace::ScRgb,
         false},
        {"float asked, supported", {}, 4, 5, false, kAllPrecisions, 4, CanvasColorSpace::Srgb, true},
        {"float asked, half only", {}, 4, 5, false, {0, 1, 2, 3}, 3, CanvasColorSpace::Srgb, true},
        {"float asked, neither", {}, 4, 5, false, {0, 1, 2}, 0, CanvasColorSpace::Srgb, true},
        {"auto with float for float pixels",
         {kFloat, kFloat, 32, true},
         4,
         2,
         false,
         kAllPrecisions,
         4,
         CanvasColorSpace::ScRgb,
         true,
         2},
        {"auto with float for deep integers into half",
         {kUInt16, kHalf, 16},
         2,
         2,
         false,
         kAllPrecisions,
         4,
         CanvasColorSpace::Srgb,
         false},
        {"auto with float for 12-bit integers",
         {kUInt16, kHalf, 12},
         2,
         2,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::Srgb,
         false},
        {"half for scRGB processing of SDR", {}, 3, 0, false, kAllPrecisions, 3, CanvasColorSpace::ScRgb, false},
        {"half for scRGB only, sRGB HDR",
         {kHalf, kHalf, 16, true},
         2,
         3,
         false,
         kAllPrecisions,
         0,
         CanvasColorSpace::Srgb,
         false},
        {"8-bit asked", {kFloat, kFloat, 32, true}, 4, 6, false, kAllPrecisions, 0, CanvasColorSpace::ScRgb, true, 2},
        {"8-bit asked, raised to the image's float",
         {kFloat, kBgra, 32},
         2,
         6,
         true,
         kAllPrecisions,
         4,
         CanvasColorSpace::Srgb,
         false},
        {"half raised to float for deep integers",
         {kUInt16, kHalf, 16},
         2,
         4,
         true,
         kAllPrecisions,
         4,
         CanvasColorSpace::Srgb,
         false},
        {"unknown precision option",
         {kHalf, kHalf, 16, true},
         0,
         9,
         false,
         kAllPrecisions,
         0,
         CanvasColorSpace::ScRgb,
         false},
        // The working space of each option for standard-range and HDR images, with HDR output.
        {"image space, HDR not treated",
         {kHalf, kBgra, 16},
         4,
         1,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::ScRgb,
         true},
        {"image space or scRGB, SDR", {}, 0, 1, false, kAllPrecisions, 0, CanvasColorSpace::Srgb, true},
        {"sRGB or scRGB, SDR", {}, 1, 1, false, kAllPrecisions, 0, CanvasColorSpace::Srgb, false},
        {"sRGB or scRGB, treated HDR",
         {kBgra, kBgra, 8, true},
         1,
         1,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::ScRgb,
         false},
        {"sRGB, HDR", {kFloat, kBgra, 32, true}, 2, 1, false, kAllPrecisions, 3, CanvasColorSpace::Srgb, false},
        {"image space unless HDR output", {}, 5, 1, false, kAllPrecisions, 0, CanvasColorSpace::Srgb, true},
        {"image space unless HDR output, with it",
         {kBgra, kBgra, 8, false, true},
         5,
         1,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::ScRgb,
         false},
        {"sRGB unless HDR output", {}, 6, 1, false, kAllPrecisions, 0, CanvasColorSpace::Srgb, false},
        {"sRGB unless HDR output, with it",
         {kBgra, kBgra, 8, false, true},
         6,
         1,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::ScRgb,
         false},
        {"unknown space option",
         {kHalf, kHalf, 16, true},
         8,
         1,
         false,
         kAllPrecisions,
         3,
         CanvasColorSpace::Srgb,
         false},
    };
    for (const auto& c : cases) {
        const auto options = Options();
        options.ImageProcessingColorSpace(static_cast<CustomImageProcessingColorSpace>(c.space));
        options.ImageProcessingBufferPrecision(static_cast<CustomImageProcessingBufferPrecision>(c.precision));
        options.BufferPrecisionAtLeastImagePrecision(c.atLeastImage);
        const auto result = Realize(c.in, options, DeviceWith(c.device), kSrgb);
        EXPECT_EQ(static_cast<std::int32_t>(result.BufferPrecision()), c.p) << c.what;
        EXPECT_EQ(result.EffectProcessingColorSpace(), c.processing) << c.what;
        EXPECT_EQ(result.IsProcessingInImageSpace(), c.inImage) << c.what;
        EXPECT_EQ(result.EffectProcessingColorProfile(), c.inImage ? kSrgb : nullptr) << c.what;
        EXPECT_EQ(result.EffectProcessingColorSpaceDynamicRange(), c.dynamicRange) << c.what;
    }
}

// Tone mapping aims HDR inputs at 80 nits unless the processing keeps them (image space, treated
// as HDR) or the output is HDR and already in a space that holds them.
TEST(ExportRealizerOptions, ToneMapTargetAndWhiteLevels) {
    struct Case {
        const char* what;
        Inputs in;
        std::int32_t space;
        ColorManagementProfile profile;
        float target;
        float hdrReference;  // the bitmap's own is 250
        float sdr;           // the bitmap's own is 240, the option's 100
    } cases[] = {
        {"sRGB processing of SDR", {}, 2, nullptr, 80, 0, 100},
        {"image space, treated HDR", {kHalf, kHalf, 16, true}, 4, nullptr, 0, 250, 240},
        {"image space, HDR not treated", {kHalf, kHalf, 16}, 4, nullptr, 80, 0, 100},
        {"HDR output, scRGB image in sRGB", {kHalf, kHalf, 16, false, true}, 2, nullptr, 80, 0, 100},
        {"HDR output, sRGB image in sRGB", {kBgra, kHalf, 8, false, true}, 2, nullptr, 0, 0, 100},
        {"HDR output, sRGB profile in sRGB", {kBgra, kHalf, 8, false, true}, 2, kSrgb, 0, 0, 100},
        {"HDR output, scRGB processing", {kHalf, kHalf, 16, true, true}, 3, nullptr, 0, 0, 240},
        {"HDR output, image space", {kHalf, kHalf, 16, true, true}, 4, nullptr, 0, 250, 240},
    };
    for (const auto& c : cases)
        for (std::int32_t toneMapping : {0, 1, 2}) {
            const auto options = Options();
            options.ImageProcessingColorSpace(static_cast<CustomImageProcessingColorSpace>(c.space));
            options.HdrToneMapping(static_cast<CustomExportHdrToneMapping>(toneMapping));
            options.ImageProcessingSdrLuminance(100);
            const auto result = Realize(c.in, options, DeviceWith(kAllPrecisions), c.profile, 240, 250);
            EXPECT_EQ(result.HdrToneMapping(), toneMapping) << c.what;
            EXPECT_EQ(result.TargetMaxLuminanceForHdrInputs(), toneMapping == 0 ? 0 : c.target)
                << c.what << " tone mapping " << toneMapping;
            EXPECT_EQ(result.IsToneMapTargetHdr(), c.in.isHdrOutput) << c.what;
            EXPECT_EQ(result.ImageProcessingHdrReferenceLuminance(), c.hdrReference) << c.what;
            EXPECT_EQ(result.ImageProcessingSdrLuminance(), c.sdr) << c.what;
        }
    const auto options = Options();
    const auto result = Realize({kHalf, kHalf, 16, true}, options, DeviceWith(kAllPrecisions), nullptr, 0, 0);
    EXPECT_EQ(result.ImageProcessingHdrReferenceLuminance(), 80) << "a bitmap without its own white";
    EXPECT_EQ(result.ImageProcessingSdrLuminance(), 0) << "neither the bitmap nor the option gives one";
}

// An edit that tone-maps by itself turns the automatic tone mapping off; a disabled one does not.
TEST(ExportRealizerOptions, AnEnabledToneMapEffectInTheEditTurnsToneMappingOff) {
    namespace effects = OrvinellComponent::Effects;
    struct Case {
        bool extra;
        bool enabled;
        std::int32_t toneMapping;
    } cases[] = {{true, true, 0}, {true, false, 2}, {false, true, 0}, {false, false, 2}};
    for (const auto& c : cases) {
        const effects::IEffectData effect =
            c.extra ? rt::make<effects::BuiltIn::implementation::HdrToneMapExtraEffectData>().as<effects::IEffectData>()
                    : rt::make<effects::BuiltIn::implementation::HdrToneMapEffectData>().as<effects::IEffectData>();
        effect.IsEnabled(c.enabled);
        const effects::GroupedEffectData inner = rt::make<effects::implementation::GroupedEffectData>();
        inner.SetEffectList(rt::single_threaded_vector<effects::IEffectData>({effect}));
        const effects::GroupedEffectData root = rt::make<effects::implementation::GroupedEffectData>();
        root.SetEffectList(rt::single_threaded_vector<effects::IEffectData>({inner.as<effects::IEffectData>()}));
        const CustomExportEffectChainData chain = rt::make<Impl::CustomExportEffectChainData>();
        chain.RootGroupedEffect(root);
        const auto options = Options();
        options.HdrToneMapping(CustomExportHdrToneMapping::ToneMapEffect);
        options.EffectChainData(chain);
        EXPECT_EQ(Realize({}, options, DeviceWith(kAllPrecisions)).HdrToneMapping(), c.toneMapping)
            << "extra " << c.extra << " enabled " << c.enabled;
    }
}

TEST(ExportRealizerOptions, InterpolationAssetRulesAndCopiedOptions) {
    const CanvasImageInterpolation byMode[] = {
        CanvasImageInterpolation::Linear,           CanvasImageInterpolation::NearestNeighbor,
        CanvasImageInterpolation::Linear,           CanvasImageInterpolation::Cubic,
        CanvasImageInterpolation::HighQualityCubic, CanvasImageInterpolation::MultiSampleLinear,
        CanvasImageInterpolation::Anisotropic,      CanvasImageInterpolation::HighQualityCubic};
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        const auto options = Options();
        options.InterpolationMode(static_cast<CustomExportInterpolationMode>(mode));
        const auto result = Realize({}, options, DeviceWith(kAllPrecisions));
        EXPECT_EQ(result.BitmapInterpolationMode(), byMode[mode]) << mode;
        EXPECT_EQ(result.UseAutoBitmapInterpolationMode(), mode == 0) << mode;
    }
    const auto options = Options();
    options.IgnoreEffectAssetColorProfile(true);
    options.IgnoreColorProfileIfDoesNotMatchPixelFormat(false);
    options.TreatImageAsHdr(CustomTreatImageAsHdr::ExplicitHdrOnly);
    options.DefaultHdrReferenceLuminance(160);
    const auto result = Realize({}, options, DeviceWith(kAllPrecisions));
    EXPECT_TRUE(result.IgnoreAssetColorProfile());
    EXPECT_FALSE(result.RequireAssetColorProfileMatchesPixelFormat());
    EXPECT_EQ(result.TreatImageAsHdr(), 2);
    EXPECT_EQ(result.DefaultHdrReferenceLuminance(), 160);
    EXPECT_TRUE(result.EffectRealizerManager());
}

// Loaded frames: an 8-bit JPEG and a 10-bit HDR10 HEIF with the default export options.
TEST(ExportRealizerOptions, LoadedSdrAndHdrFramesWithDefaultOptions) {
    const auto device = OrvinellComponent::Win2DCore::implementation::DeviceWrapper::GetOrCreate(
        OrvinellComponent::Win2DCore::implementation::DeviceWrapper::kSharedDeviceKey, false);
    auto load = [&](const char* path, bool highPrecision) {
        auto loadOptions = Images::MakeCustomCanvasVirtualBitmapLoadOptions();
        loadOptions.AllowHighPrecisionPixelFormat(highPrecision);
        loadOptions.PreferredMaxBitsPerPixel(64);
        return AwaitResult(Images::implementation::CustomCanvasVirtualBitmap::LoadAsync(
            device, wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(path)), loadOptions, 0, false,
            false));
    };
    const auto options = Options();
    struct Case {
        const char* fixture;
        bool hdr;
        std::int32_t precision;
        std::int32_t dynamicRange;
        float hdrReference;
    } cases[] = {{"jpeg_rgb.jpg", false, 0, 0, 0}, {"../colour/hdr10_ramp.heic", true, 3, 2, 80}};
    for (const auto& c : cases) {
        const auto bitmap = load(c.fixture, c.hdr);
        ASSERT_TRUE(bitmap) << c.fixture;
        const auto info = Impl::GetExportImageColorInfo(
            bitmap, options.ColorProfileOption(), options.IgnoreColorProfileIfDoesNotMatchPixelFormat(),
            options.TreatImageAsHdr(), options.DefaultHdrReferenceLuminance());
        EXPECT_EQ(info.IsHdr, c.hdr) << c.fixture;
        EXPECT_EQ(info.TreatAsHdr, c.hdr) << c.fixture;
        EXPECT_EQ(info.HdrReferenceLuminance, c.hdrReference) << c.fixture;
        const auto original = bitmap.OriginalPixelFormatInfo();
        const auto result = Impl::CreateExportEffectRealizerOptions(
            device, original ? original.MaxBitsPerChannel() : 0, info.TreatAsHdr, info.SdrLuminance,
            bitmap.HdrReferenceLuminance(), info, info.ProcessingColorProfile, info.PixelFormat, false, options);
        EXPECT_TRUE(result.IsProcessingInImageSpace()) << c.fixture;
        EXPECT_EQ(static_cast<std::int32_t>(result.BufferPrecision()), c.precision)
            << c.fixture << " loaded as " << bitmap.PixelFormat();
        EXPECT_EQ(result.EffectProcessingColorSpaceDynamicRange(), c.dynamicRange) << c.fixture;
        bitmap.Close();
    }
}

}  // namespace
