/*
 * Tests the extra interface through which a DDS decoder describes its texture and hands out single
 * surfaces by array index, mip level and slice. openDds() opens a fixture and asks the decoder for
 * that interface, and frameAt() goes on from there to one surface. The tables pair each address
 * with the size and first byte expected, or list addresses that must be refused. The last test
 * checks which decoders offer the interface, and what it answers before there is any data.
 */
#include <string>

#include "platform/imaging/wicapi/IWICDdsDecoder.h"
#include "tests/platform/imaging/wic/WicTestSupport.h"

using namespace wic_test;

namespace {

// Gives an empty pointer when the fixture does not open or the decoder lacks the interface, so
// callers test the result before use.
rt::com_ptr<IWICDdsDecoder> openDds(const char* name) {
    auto decoder = openFixture(name);
    rt::com_ptr<IWICDdsDecoder> dds;
    if (decoder) {
        EXPECT_EQ(decoder->QueryInterface(IWICDdsDecoder::iid, dds.put_void()), S_OK) << name;
    }
    return dds;
}

struct ParametersCase {
    const char* file;
    WICDdsParameters expected;
};

// The numbers are width, height, depth, mip levels, array size and DXGI format. The cube has an
// array size of 6, one for each face, and only the volume has a depth above 1.
const ParametersCase kParameters[] = {
    {"set2/dds_bgra8_mips.dds", {8, 4, 1, 2, 1, 87, WICDdsTexture2D, WICDdsAlphaModeUnknown}},
    {"set2/dds_bc1.dds", {8, 4, 1, 1, 1, 71, WICDdsTexture2D, WICDdsAlphaModeUnknown}},
    {"set2/dds_bc2.dds", {4, 4, 1, 1, 1, 74, WICDdsTexture2D, WICDdsAlphaModeUnknown}},
    {"set2/dds_bc3_dx10.dds", {4, 4, 1, 1, 1, 77, WICDdsTexture2D, WICDdsAlphaModePremultiplied}},
    {"set2/dds_cube_rgba16f.dds", {2, 2, 1, 1, 6, 10, WICDdsTextureCube, WICDdsAlphaModeUnknown}},
    {"set2/dds_volume_l8.dds", {4, 4, 4, 2, 1, 61, WICDdsTexture3D, WICDdsAlphaModeUnknown}},
};

TEST(WicDdsDecoder, ParametersOfEachTexture) {
    for (const auto& c : kParameters) {
        SCOPED_TRACE(c.file);
        auto dds = openDds(c.file);
        ASSERT_TRUE(dds);
        WICDdsParameters p{};
        ASSERT_EQ(dds->GetParameters(&p), S_OK);
        EXPECT_EQ(p.Width, c.expected.Width);
        EXPECT_EQ(p.Height, c.expected.Height);
        EXPECT_EQ(p.Depth, c.expected.Depth);
        EXPECT_EQ(p.MipLevels, c.expected.MipLevels);
        EXPECT_EQ(p.ArraySize, c.expected.ArraySize);
        EXPECT_EQ(p.DxgiFormat, c.expected.DxgiFormat);
        EXPECT_EQ(p.Dimension, c.expected.Dimension);
        EXPECT_EQ(p.AlphaMode, c.expected.AlphaMode);
        EXPECT_EQ(dds->GetParameters(nullptr), E_INVALIDARG);
    }
}

// The surface the texture address names, as its size and its first pixel's first byte.
struct SurfaceCase {
    // The tests for refused addresses use this struct too and leave the size and first byte at 0,
    // since no frame comes back.
    const char* file;
    UINT arrayIndex, mipLevel, sliceIndex;
    UINT width, height;
    UINT firstByte;
};

// Opens the file and asks for the surface at the case's address.
[[nodiscard]] HRESULT frameAt(const SurfaceCase& c, rt::com_ptr<IWICBitmapFrameDecode>& frame) {
    auto dds = openDds(c.file);
    // This code differs from the E_INVALIDARG that a refused address gives, so a fixture that
    // fails to open cannot pass for one. The decoder is released on return, so the frame has to
    // work without the caller holding it.
    if (!dds) return E_FAIL;
    return dds->GetFrame(c.arrayIndex, c.mipLevel, c.sliceIndex, frame.put());
}

std::string addressOf(const SurfaceCase& c) {
    return std::string(c.file) + " " + std::to_string(c.arrayIndex) + "/" + std::to_string(c.mipLevel) + "/" +
           std::to_string(c.sliceIndex);
}

TEST(WicDdsDecoder, FramesByArrayIndexMipLevelAndSlice) {
    const SurfaceCase cases[] = {
        {"set2/dds_bgra8_mips.dds", 0, 1, 0, 4, 2, 1},  // mip 1 is all (1, 2, 3, 4)
        {"set2/dds_volume_l8.dds", 0, 0, 3, 4, 4, 3},   // slice s of mip m holds 10 m + s
        {"set2/dds_volume_l8.dds", 0, 1, 1, 2, 2, 11},
    };
    // Each mip level halves the sides: 8 x 4 becomes 4 x 2 at level 1, and the volume's 4 x 4
    // becomes 2 x 2. Slice 1 of level 1 holds 10 * 1 + 1 = 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(addressOf(c));
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(frameAt(c, frame), S_OK);
        UINT w = 0, h = 0;
        ASSERT_EQ(frame->GetSize(&w, &h), S_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // Large enough for one pixel of up to 64 bits, so the same read serves each format in the
        // table.
        BYTE pixel[8] = {};
        const WICRect first{0, 0, 1, 1};
        ASSERT_EQ(frame->CopyPixels(&first, sizeof pixel, sizeof pixel, pixel), S_OK);
        EXPECT_EQ(pixel[0], c.firstByte);
    }
}

TEST(WicDdsDecoder, CubeFacesByArrayIndex) {
    auto dds = openDds("set2/dds_cube_rgba16f.dds");
    ASSERT_TRUE(dds);
    // Face f holds red f as a half float.
    const std::uint16_t red[6] = {0x0000, 0x3C00, 0x4000, 0x4200, 0x4400, 0x4500};
    // The array index alone picks the face. As half floats, 0x3C00 is 1 and 0x4500 is 5, so a
    // wrong order of faces shows in the first channel.
    for (UINT face = 0; face < 6; ++face) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(dds->GetFrame(face, 0, 0, frame.put()), S_OK);
        std::uint16_t pixel[4] = {};
        const WICRect first{0, 0, 1, 1};
        ASSERT_EQ(frame->CopyPixels(&first, sizeof pixel, sizeof pixel, reinterpret_cast<BYTE*>(pixel)), S_OK);
        EXPECT_EQ(pixel[0], red[face]) << face;
    }
}

TEST(WicDdsDecoder, AddressOutsideTheTextureIsInvalid) {
    const SurfaceCase cases[] = {
        {"set2/dds_bgra8_mips.dds", 1, 0, 0, 0, 0, 0},  // one texture only
        {"set2/dds_bgra8_mips.dds", 0, 2, 0, 0, 0, 0},  // two mips
        {"set2/dds_bgra8_mips.dds", 0, 0, 1, 0, 0, 0},  // not a volume
        {"set2/dds_cube_rgba16f.dds", 6, 0, 0, 0, 0, 0},
        {"set2/dds_volume_l8.dds", 0, 1, 2, 0, 0, 0},  // mip 1 has two slices
        {"set2/dds_volume_l8.dds", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0},
    };
    // The last case has the largest 32-bit value in each place, so a surface number computed
    // before the range check could wrap round to a valid one.
    for (const auto& c : cases) {
        SCOPED_TRACE(addressOf(c));
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        EXPECT_EQ(frameAt(c, frame), E_INVALIDARG);
        EXPECT_FALSE(frame);
    }
    auto dds = openDds("set2/dds_bc1.dds");
    ASSERT_TRUE(dds);
    // The address exists, so the error can only come from the null output pointer.
    EXPECT_EQ(dds->GetFrame(0, 0, 0, nullptr), E_INVALIDARG);
}

TEST(WicDdsDecoder, AnsweredOnlyByDdsDecoders) {
    for (const char* file : {"png_rgba8.png", "jpeg_rgb.jpg", "gif_anim.gif"}) {
        auto decoder = openFixture(file);
        ASSERT_TRUE(decoder);
        rt::com_ptr<IWICDdsDecoder> dds;
        EXPECT_EQ(decoder->QueryInterface(IWICDdsDecoder::iid, dds.put_void()), E_NOINTERFACE) << file;
        EXPECT_FALSE(dds);
    }
    // One made for the container answers before it is initialised, and says so.
    rt::com_ptr<IWICBitmapDecoder> made;
    ASSERT_EQ(factory()->CreateDecoder(GUID_ContainerFormatDds, nullptr, made.put()), S_OK);
    rt::com_ptr<IWICDdsDecoder> dds;
    ASSERT_EQ(made->QueryInterface(IWICDdsDecoder::iid, dds.put_void()), S_OK);
    WICDdsParameters p{};
    // The interface is there from the start, but both of its methods need data first.
    EXPECT_EQ(dds->GetParameters(&p), WINCODEC_ERR_NOTINITIALIZED);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(dds->GetFrame(0, 0, 0, frame.put()), WINCODEC_ERR_NOTINITIALIZED);
    rt::com_ptr<IWICBitmapDecoder> png;
    ASSERT_EQ(factory()->CreateDecoder(GUID_ContainerFormatPng, nullptr, png.put()), S_OK);
    // The container chosen at creation decides this, so an empty PNG decoder refuses the interface
    // as well.
    EXPECT_EQ(png->QueryInterface(IWICDdsDecoder::iid, dds.put_void()), E_NOINTERFACE);
}

}  // namespace
