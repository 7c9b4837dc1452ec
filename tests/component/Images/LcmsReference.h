#pragma once
// An independent colour transform to check the imaging layer's against. lcms2.h stays out of the
// other tests: its TRUE and FALSE macros clash with the platform's constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WicSupport.h"
#include "platform/imaging/wicapi/IWICColorContext.h"

namespace images_test {

// 8-bit CMYK samples (0 = no ink) through the ICC profile into sRGB, perceptual intent, as opaque
// 0xAARRGGBB words. Empty when lcms2 cannot read the profile or it is not a CMYK one.
std::vector<std::uint32_t> CmykThroughProfileToSrgb(const std::vector<std::uint8_t>& icc, const std::vector<std::uint8_t>& cmyk);

// Frame 0 of an 8-bit CMYK image as decoded, through its first colour context by lcms2.
inline std::vector<std::uint32_t> CmykFrameThroughItsProfile(const std::vector<std::uint8_t>& bytes) {
    auto factory = wic_support::Factory();
    auto frame = wic_support::FrameOf(wic_support::DecoderOver(factory.get(), bytes).get());
    rt::com_ptr<IWICColorContext> context;
    EXPECT_EQ(factory->CreateColorContext(context.put()), S_OK);
    UINT count = 0;
    IWICColorContext* contexts[] = {context.get()};
    EXPECT_EQ(frame->GetColorContexts(1, contexts, &count), S_OK);
    EXPECT_EQ(count, 1u);
    UINT size = 0;
    EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
    std::vector<std::uint8_t> icc(size);
    EXPECT_EQ(context->GetProfileBytes(size, icc.data(), &size), S_OK);
    UINT width = 0, height = 0;
    EXPECT_EQ(frame->GetSize(&width, &height), S_OK);
    std::vector<std::uint8_t> cmyk(std::size_t{width} * height * 4);
    EXPECT_EQ(frame->CopyPixels(nullptr, width * 4, UINT(cmyk.size()), cmyk.data()), S_OK);
    return CmykThroughProfileToSrgb(icc, cmyk);
}

}  // namespace images_test
