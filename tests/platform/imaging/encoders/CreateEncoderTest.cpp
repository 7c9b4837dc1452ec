// The factory makes the encoder the catalogue names for a container, and no other.
#include "EncoderTestSupport.h"

namespace {

using namespace encoder_test;

// Asks for each container in the table and compares the code. Where an encoder is made, it is also
// asked for its container, so that a wrong encoder returned with S_OK does not pass.
TEST(CreateEncoder, MakesTheCataloguesEncoderOrNone) {
    struct Row {
        const GUID* container;
        HRESULT expected;
    };
    const Row rows[] = {
        {&GUID_ContainerFormatPng, S_OK},
        {&GUID_ContainerFormatJpeg, S_OK},
        {&GUID_ContainerFormatBmp, S_OK},
        {&GUID_ContainerFormatTiff, S_OK},
        {&GUID_ContainerFormatGif, S_OK},
        {&GUID_ContainerFormatWmp, S_OK},
        {&GUID_ContainerFormatHeif, S_OK},
        // Containers WIC reads but does not write.
        {&GUID_ContainerFormatWebp, WINCODEC_ERR_COMPONENTNOTFOUND},
        {&GUID_ContainerFormatIco, WINCODEC_ERR_COMPONENTNOTFOUND},
        {&GUID_ContainerFormatAdng, WINCODEC_ERR_COMPONENTNOTFOUND},
        {&GUID_ContainerFormatRaw, WINCODEC_ERR_COMPONENTNOTFOUND},
        {&GUID_ContainerFormatDds, WINCODEC_ERR_COMPONENTNOTFOUND},
    };
    for (const Row& row : rows) {
        // Declared inside the loop so that each row starts from an empty pointer.
        rt::com_ptr<IWICBitmapEncoder> encoder;
        ASSERT_EQ(factory()->CreateEncoder(*row.container, nullptr, encoder.put()), row.expected)
            << row.container->to_string();
        if (row.expected < 0) {
            // A refusal must leave the out pointer empty, not just return a code.
            EXPECT_FALSE(encoder);
            continue;
        }
        GUID container{};
        ASSERT_EQ(encoder->GetContainerFormat(&container), S_OK);
        EXPECT_EQ(container, *row.container);
    }
    rt::com_ptr<IWICBitmapEncoder> encoder;
    // An all-zero GUID names no container and is treated as an unknown one.
    EXPECT_EQ(factory()->CreateEncoder(GUID{}, nullptr, encoder.put()), WINCODEC_ERR_COMPONENTNOTFOUND);
    // A null out pointer is a caller's mistake even for a container that can be written, so it
    // gets E_INVALIDARG.
    EXPECT_EQ(factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
