// Loading images onto the shared device: what is drawn, the two bitmap kinds, orientation, pixel
// format, bad input and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoadSupport.h"
#include "component/Images/CustomCanvasVirtualBitmapReference.h"

namespace {

using namespace OrvinellComponent::Images;
using namespace images_test;
using Impl = implementation::CustomCanvasVirtualBitmap;

TEST(CustomCanvasVirtualBitmapLoad, JpegDrawsAsWicDecodesIt) {
    const auto bytes = wic_support::FixtureBytes("jpeg_rgb.jpg");
    auto bitmap = Load(bytes);
    EXPECT_EQ(bitmap.Dimensions().Width, 16u);
    EXPECT_EQ(bitmap.Dimensions().Height, 16u);
    EXPECT_EQ(bitmap.PixelFormat(), 87);
    EXPECT_FALSE(bitmap.IsPreview());
    EXPECT_TRUE(bitmap.OwnsOriginalVirtualBitmap());
    EXPECT_EQ(Drawn(bitmap), DecodedByWic(bytes));
    bitmap.Close();
}

TEST(CustomCanvasVirtualBitmapLoad, CanvasBitmapAndVirtualBitmapDrawTheSame) {
    const auto bytes = wic_support::FixtureBytes("jpeg_rgb_progressive.jpg");
    auto forced = Load(bytes, true);
    auto lazy = Load(bytes, false);
    EXPECT_TRUE(forced.VirtualBitmap().try_as<::Microsoft::Graphics::Canvas::CanvasBitmap>());
    EXPECT_FALSE(lazy.VirtualBitmap().try_as<::Microsoft::Graphics::Canvas::CanvasBitmap>());
    EXPECT_EQ(forced.Dimensions().Width, lazy.Dimensions().Width);
    EXPECT_EQ(forced.Dimensions().Height, lazy.Dimensions().Height);
    EXPECT_EQ(Drawn(forced), Drawn(lazy));
}

// Every EXIF orientation of a 60 x 40 image comes out upright, for both bitmap kinds: each drawn
// pixel matches the pixel of the unrotated decode it is mapped from.
TEST(CustomCanvasVirtualBitmapLoad, EveryOrientationIsDrawnUpright) {
    auto bytes = wic_support::FixtureBytes("software_orientation6.jpg");
    constexpr std::size_t kOrientationValue = 49;  // low byte of the big-endian orientation entry
    ASSERT_EQ(bytes[kOrientationValue], 6);
    bytes[kOrientationValue] = 1;
    const auto upright = DecodedByWic(bytes);
    const std::uint32_t w = 60, h = 40;
    for (std::uint8_t orientation = 1; orientation <= 8; ++orientation) {
        bytes[kOrientationValue] = orientation;
        const bool swaps = orientation >= 5;
        for (const bool force : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << int(orientation) << (force ? " canvas" : " virtual"));
            auto bitmap = Load(bytes, force);
            const std::uint32_t ow = swaps ? h : w, oh = swaps ? w : h;
            ASSERT_EQ(bitmap.Dimensions().Width, ow);
            ASSERT_EQ(bitmap.Dimensions().Height, oh);
            const auto drawn = Drawn(bitmap);
            std::size_t mismatches = 0;
            for (std::uint32_t y = 0; y < oh; ++y)
                for (std::uint32_t x = 0; x < ow; ++x) {
                    // Where the displayed pixel (x, y) sits in the stored image.
                    std::uint32_t sx = x, sy = y;
                    switch (orientation) {
                        case 2: sx = w - 1 - x; break;
                        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                        case 4: sy = h - 1 - y; break;
                        case 5: sx = y, sy = x; break;
                        case 6: sx = y, sy = h - 1 - x; break;
                        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                        case 8: sx = w - 1 - y, sy = x; break;
                    }
                    if (drawn[y * ow + x] != upright[sy * w + sx]) ++mismatches;
                }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

// Profiled images, loaded one after another in one process on both bitmap kinds: each load frees
// colour contexts whose addresses the next load's images may get.
TEST(CustomCanvasVirtualBitmapLoad, ManyProfiledImagesLoadInOneProcess) {
    const char* files[] = {"jpeg_icc_chunks.jpg", "png_meta_icc.png", "jpeg_rgb_custom_profile.jpg"};
    for (const char* file : files) {
        const auto bytes = wic_support::FixtureBytes(file);
        // Kept per kind: a canvas bitmap of another DPI draws at its size in DIPs.
        const std::vector<std::uint32_t> first[] = {Drawn(Load(bytes, false)), Drawn(Load(bytes, true))};
        for (int round = 0; round < 12; ++round) {
            auto bitmap = Load(bytes, round % 2 == 1);
            EXPECT_EQ(Drawn(bitmap), first[round % 2]) << file << ", round " << round;
            bitmap.Close();
        }
    }
}

TEST(CustomCanvasVirtualBitmapLoad, SixteenBitPngIsLimitedToEightBitsByDefault) {
    auto bitmap = Load(wic_support::FixtureBytes("png_rgba16.png"));
    EXPECT_EQ(bitmap.PixelFormat(), 87);
    EXPECT_TRUE(bitmap.WasPixelFormatLimitedByLoadOptions());
    auto plain = Load(wic_support::FixtureBytes("jpeg_rgb.jpg"));
    EXPECT_FALSE(plain.WasPixelFormatLimitedByLoadOptions());
}

TEST(CustomCanvasVirtualBitmapLoad, MissingArgumentsAreInvalid) {
    const auto stream = RandomAccessStreamOver(wic_support::FixtureBytes("jpeg_rgb.jpg"));
    const auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    EXPECT_EQ(CodeOf([&] { Impl::LoadAsync(nullptr, stream, options, 0, false, false); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { Impl::LoadAsync(SharedDevice(), nullptr, options, 0, false, false); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { Impl::LoadAsync(SharedDevice(), stream, nullptr, 0, false, false); }), E_INVALIDARG);
}

// A damaged file fails the operation with the code the imaging layer gives for it.
TEST(CustomCanvasVirtualBitmapLoad, DamagedFilesFailWithTheImagingCode) {
    const struct {
        const char* name;
        HRESULT code;
    } cases[] = {
        {"damaged/jpeg_truncated.jpg", WINCODEC_ERR_STREAMREAD},
        {"damaged/jpeg_header_only.jpg", WINCODEC_ERR_STREAMREAD},
        {"damaged/png_bad_signature.png", WINCODEC_ERR_COMPONENTNOTFOUND},  // no decoder claims it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf([&] { Load(wic_support::FixtureBytes(c.name)); }), c.code);
    }
}

TEST(CustomCanvasVirtualBitmapLoad, CloseClosesTheImagesAndDropsTheDevice) {
    auto bitmap = Load(wic_support::FixtureBytes("jpeg_rgb.jpg"), true);
    auto image = bitmap.VirtualBitmap().as<::Microsoft::Graphics::Canvas::CanvasBitmap>();
    bitmap.Close();
    EXPECT_FALSE(bitmap.Device());
    EXPECT_EQ(CodeOf([&] { image.SizeInPixels(); }), RO_E_CLOSED);
    EXPECT_FALSE(bitmap.UnownOriginalVirtualBitmap());
    bitmap.Close();  // a second close does nothing

    auto kept = Load(wic_support::FixtureBytes("jpeg_rgb.jpg"), true);
    auto keptImage = kept.VirtualBitmap().as<::Microsoft::Graphics::Canvas::CanvasBitmap>();
    EXPECT_TRUE(kept.UnownOriginalVirtualBitmap());
    kept.Close();
    EXPECT_EQ(keptImage.SizeInPixels().Width, 16u);
}

// A caller's bitmap is refilled only when it has the image's size; otherwise it is left alone.
TEST(CustomCanvasVirtualBitmapLoad, ReuseBitmapIsRefilledOnlyWhenItFits) {
    using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
    using ::Microsoft::Graphics::Canvas::CanvasBitmap;
    const auto bytes = wic_support::FixtureBytes("jpeg_rgb.jpg");
    auto factory = wic_support::Factory();
    auto device = SharedDevice();
    auto canvasDevice = DeviceWrapperImpl::From(device).Device();
    for (const std::int32_t side : {16, 8}) {
        SCOPED_TRACE(side);
        std::vector<::Windows::UI::Color> zeros(std::size_t(side) * side, ::Windows::UI::Color{0, 0, 0, 0});
        auto reuse =
            CanvasBitmap::CreateFromColors(canvasDevice, zeros, side, side, 96.0f, CanvasAlphaMode::Premultiplied);
        auto decoder = wic_support::DecoderOver(factory.get(), bytes);
        implementation::CustomCanvasVirtualBitmapLoadRequest request;
        request.device = device;
        request.factory = factory.get();
        request.decoder = decoder.get();
        request.options = MakeCustomCanvasVirtualBitmapLoadOptions();
        request.reuse = reuse;
        auto result = Impl::LoadFromDecoder(request, 0, false, {});
        ASSERT_TRUE(result.bitmap);
        EXPECT_EQ(result.bitmap.VirtualBitmap() == reuse, side == 16);
        EXPECT_EQ(Drawn(result.bitmap), DecodedByWic(bytes));
        if (side != 16) {
            for (const auto& c : reuse.GetPixelColors()) ASSERT_EQ(c.A, 0);
        }
    }
}

// A decoder that counts the reads of its container format.
struct ContainerCountingDecoder : rt::implements<ContainerCountingDecoder, IWICBitmapDecoder> {
    explicit ContainerCountingDecoder(rt::com_ptr<IWICBitmapDecoder> inner) : m_inner(std::move(inner)) {}
    HRESULT QueryCapability(IStream* stream, DWORD* capability) noexcept override {
        return m_inner->QueryCapability(stream, capability);
    }
    HRESULT Initialize(IStream* stream, WICDecodeOptions options) noexcept override {
        return m_inner->Initialize(stream, options);
    }
    HRESULT GetContainerFormat(GUID* format) noexcept override {
        ++m_reads;
        return m_inner->GetContainerFormat(format);
    }
    HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** info) noexcept override { return m_inner->GetDecoderInfo(info); }
    HRESULT CopyPalette(IWICPalette* palette) noexcept override { return m_inner->CopyPalette(palette); }
    HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept override {
        return m_inner->GetMetadataQueryReader(reader);
    }
    HRESULT GetPreview(IWICBitmapSource** preview) noexcept override { return m_inner->GetPreview(preview); }
    HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) noexcept override {
        return m_inner->GetColorContexts(count, contexts, actual);
    }
    HRESULT GetThumbnail(IWICBitmapSource** thumbnail) noexcept override { return m_inner->GetThumbnail(thumbnail); }
    HRESULT GetFrameCount(UINT* count) noexcept override { return m_inner->GetFrameCount(count); }
    HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) noexcept override {
        return m_inner->GetFrame(index, frame);
    }

    rt::com_ptr<IWICBitmapDecoder> m_inner;
    int m_reads = 0;
};

// Composition, the screen size and the frame delay all depend on the container; one load asks
// the decoder once, also for an animated GIF composed on its logical screen.
TEST(CustomCanvasVirtualBitmapLoad, ComposedLoadWithAnimationInfoReadsTheContainerOnce) {
    auto factory = wic_support::Factory();
    for (const char* file : {"jpeg_rgb.jpg", "gif_composition_inset.gif"}) {
        SCOPED_TRACE(file);
        auto counting = rt::make_self<ContainerCountingDecoder>(
            wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(file)));
        implementation::CustomCanvasVirtualBitmapLoadRequest request;
        request.device = SharedDevice();
        request.factory = factory.get();
        request.decoder = counting.get();
        request.options = MakeCustomCanvasVirtualBitmapLoadOptions();
        request.includeAnimationInfo = true;
        const auto result = Impl::LoadFromDecoder(request, 0, true, {});
        ASSERT_TRUE(result.bitmap);
        EXPECT_TRUE(result.bitmap.AnimationInfo());
        EXPECT_EQ(counting->m_reads, 1);
    }
}

// A colour profile whose unloading fails.
struct FailingProfile : rt::implements<FailingProfile, ICustomColorProfile> {
    ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile ColorProfile() const { return nullptr; }
    OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace ExifColorSpace() const { return {}; }
    bool IsCmykProfile() const { return false; }
    OrvinellComponent::ImageMetadata::CustomColorProfileInfo Info() const { return nullptr; }
    void UnloadInfo() { rt::throw_hresult(E_UNEXPECTED); }
    void DisposeColorProfile() {}
};

TEST(CustomCanvasVirtualBitmapLoad, CloseStillClosesTheImagesWhenTheProfileFails) {
    auto loaded = Load(wic_support::FixtureBytes("jpeg_rgb.jpg"), true);
    implementation::CustomCanvasVirtualBitmapFields fields;
    fields.device = loaded.Device();
    fields.virtualBitmap = fields.originalVirtualBitmap = loaded.VirtualBitmap();
    fields.colorProfile = rt::make<FailingProfile>().as<CustomColorProfile>();
    loaded.UnownOriginalVirtualBitmap();
    auto bitmap = rt::make<Impl>(std::move(fields));
    auto image = bitmap.VirtualBitmap().as<::Microsoft::Graphics::Canvas::CanvasBitmap>();
    EXPECT_EQ(CodeOf([&] { bitmap.Close(); }), E_UNEXPECTED);
    EXPECT_FALSE(bitmap.Device());
    EXPECT_EQ(CodeOf([&] { image.SizeInPixels(); }), RO_E_CLOSED);
}

// Brightness is measured once on request and kept; sRGB white is 80 nits.
TEST(CustomCanvasVirtualBitmapLoad, ImageCharacteristicsAreMeasuredOnceAndKept) {
    using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
    using ::Microsoft::Graphics::Canvas::CanvasBitmap;
    auto device = SharedDevice();
    for (const std::uint8_t level : {std::uint8_t(255), std::uint8_t(0)}) {
        SCOPED_TRACE(int(level));
        std::vector<::Windows::UI::Color> colors(64 * 64, ::Windows::UI::Color{255, level, level, level});
        implementation::CustomCanvasVirtualBitmapFields fields;
        fields.device = device;
        fields.virtualBitmap = fields.originalVirtualBitmap = CanvasBitmap::CreateFromColors(
            DeviceWrapperImpl::From(device).Device(), colors, 64, 64, 96.0f, CanvasAlphaMode::Premultiplied);
        auto bitmap = rt::make<Impl>(std::move(fields));
        EXPECT_FALSE(bitmap.GetImageCharacteristics(true));
        const auto measured = bitmap.GetImageCharacteristics(false);
        ASSERT_TRUE(measured);
        if (level == 255) {
            EXPECT_NEAR(measured.MaxLuminance(), 80.0f, 4.0f);
        } else {
            EXPECT_LT(measured.MaxLuminance(), 1.0f);
        }
        EXPECT_EQ(bitmap.GetImageCharacteristics(true), measured);
        bitmap.Close();
    }
}

// The bitmap is closed when the last of its references closes, and not before.
TEST(CustomCanvasVirtualBitmapReference, LastReferenceToCloseClosesTheBitmap) {
    using Reference = implementation::CustomCanvasVirtualBitmapReference;
    auto bitmap = Load(wic_support::FixtureBytes("jpeg_rgb.jpg"));
    auto first = Reference::Create(bitmap);
    auto second = first.CreateNewReference();
    ASSERT_TRUE(second);
    EXPECT_EQ(second.Bitmap(), bitmap);
    first.Close();
    first.Close();  // closing twice counts once
    EXPECT_FALSE(first.CreateNewReference());
    EXPECT_TRUE(bitmap.Device());
    auto third = second.CreateNewReference();
    second.Close();
    EXPECT_TRUE(bitmap.Device());
    third.Close();
    EXPECT_FALSE(bitmap.Device());
    EXPECT_FALSE(third.CreateNewReference());

    auto empty = Reference::Create(nullptr);
    EXPECT_FALSE(empty.Bitmap());
    empty.Close();
}

// Two copies closed at once on two threads: the bitmap is closed once both are, never before.
TEST(CustomCanvasVirtualBitmapReference, TwoThreadsClosingTheLastCopiesCloseTheBitmap) {
    using Reference = implementation::CustomCanvasVirtualBitmapReference;
    const auto bytes = wic_support::FixtureBytes("jpeg_rgb.jpg");
    for (int round = 0; round < 40; ++round) {
        auto bitmap = Load(bytes);
        auto first = Reference::Create(bitmap);
        auto second = first.CreateNewReference();
        ASSERT_TRUE(second);
        std::atomic<bool> go{false};
        auto close = [&](auto reference) {
            return [&go, reference]() mutable {
                while (!go.load()) std::this_thread::yield();
                reference.Close();
            };
        };
        std::thread a(close(first)), b(close(second));
        go = true;
        a.join();
        b.join();
        EXPECT_FALSE(bitmap.Device());
        EXPECT_FALSE(first.CreateNewReference());
        EXPECT_FALSE(second.CreateNewReference());
    }
}

}  // namespace
