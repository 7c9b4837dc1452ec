// What a DDS load reports as its original pixel format: the block-compressed formats by their
// texture description, anything else by the frame's WIC format.
#include <gtest/gtest.h>

#include <vector>

#include "LoadSupport.h"
#include "platform/imaging/wicapi/IWICDdsDecoder.h"

namespace {

using namespace images_test;
using Representation = OrvinellComponent::ImageMetadata::CustomWICPixelFormatNumericRepresentation;

TEST(DdsFacts, OriginalPixelFormatInfoByTextureFormat) {
    struct Case {
        const char* file;
        std::uint32_t bitsPerPixel, channels;
        bool transparency;
        std::vector<std::uint32_t> bitsPerChannel;
    } cases[] = {
        {"set2/dds_bc1.dds", 16, 3, false, {5, 6, 5}},  // no alpha mode: described without transparency
        {"set2/dds_bc2.dds", 20, 4, true, {5, 6, 5, 4}},
        {"set2/dds_bc3_dx10.dds", 24, 4, true, {5, 6, 5, 8}},
        {"set2/dds_bgra8_mips.dds", 32, 4, true, {8, 8, 8, 8}},  // uncompressed: the frame's 32bppBGRA
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bitmap = Load(wic_support::FixtureBytes(c.file));
        const auto info = bitmap.OriginalPixelFormatInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info.BitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(info.ChannelCount(), c.channels);
        EXPECT_EQ(info.SupportsTransparency(), c.transparency);
        const auto bits = info.BitsPerChannel();
        EXPECT_EQ(std::vector<std::uint32_t>(bits.begin(), bits.end()), c.bitsPerChannel);
        EXPECT_EQ(info.NumericRepresentation(), Representation::UnsignedInteger);
        EXPECT_FALSE(info.IsCmyk());
    }
}

TEST(DdsFacts, TextureThatCannotBeDescribedFailsTheLoad) {
    auto factory = wic_support::Factory();
    auto opened = wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes("set2/dds_bc3_dx10.dds"));
    ASSERT_TRUE(opened);
    auto frame = wic_support::FrameOf(opened.get());
    ASSERT_TRUE(frame);
    // A DDS decoder never initialised answers IWICDdsDecoder but has no texture to describe.
    rt::com_ptr<IWICBitmapDecoder> uninitialised;
    ASSERT_EQ(factory->CreateDecoder(GUID_ContainerFormatDds, nullptr, uninitialised.put()), S_OK);
    OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapLoadRequest request;
    request.device = SharedDevice();
    request.factory = factory.get();
    request.decoder = uninitialised.get();
    request.options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    OrvinellComponent::Images::implementation::PickedSource picked;
    picked.frame = frame;
    picked.source = frame;
    const HRESULT code = CodeOf([&] { VirtualBitmapImpl::LoadFromBitmapSource(request, picked); });
    EXPECT_EQ(code, WINCODEC_ERR_NOTINITIALIZED);
}

}  // namespace
