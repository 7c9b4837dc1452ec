// Calls out of order, bad arguments and failing streams get the platform's codes.
#include "EncoderTestSupport.h"

namespace {

using namespace encoder_test;

// Takes one PNG encoder through its whole life: not initialised, initialised with no frame, frame
// open, frame committed, encoder committed. Each wrong call is made in the state that refuses it,
// and the next ASSERT that succeeds on the same object shows that the refusal changed nothing.
TEST(CallOrder, EncoderStates) {
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatWebp, nullptr, encoder.put()),
              WINCODEC_ERR_COMPONENTNOTFOUND);
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), S_OK);
    GUID container{};
    EXPECT_EQ(encoder->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, GUID_ContainerFormatPng);
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    // The frame pointer stays empty here, and the same one takes the real frame further down.
    EXPECT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), WINCODEC_ERR_NOTINITIALIZED);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_NOTINITIALIZED);
    // A null stream must not count as an initialisation, or the real Initialize below would get
    // WINCODEC_ERR_WRONGSTATE instead of S_OK.
    EXPECT_EQ(encoder->Initialize(nullptr, WICBitmapEncoderNoCache), E_INVALIDARG);
    auto stream = rt::make_self<MemoryStream>();
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), WINCODEC_ERR_WRONGSTATE);
    // Committing without a frame is refused but does not end the encoder: CreateNewFrame still
    // succeeds afterwards.
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_FRAMEMISSING);
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    EXPECT_EQ(encoder->GetMetadataQueryWriter(writer.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    const Image image = pattern(4, 4, GUID_WICPixelFormat24bppBGR, false);
    EXPECT_EQ(encoder->SetThumbnail(bitmapOf(image).get()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(encoder->SetPreview(bitmapOf(image).get()), WINCODEC_ERR_UNSUPPORTEDOPERATION);

    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
    rt::com_ptr<IWICBitmapFrameEncode> second;
    // Only one frame may be open at a time. Until the first is committed, both a second frame and
    // the encoder's own Commit are questions of order, hence WINCODEC_ERR_WRONGSTATE.
    EXPECT_EQ(encoder->CreateNewFrame(second.put(), nullptr), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    ASSERT_EQ(frame->Initialize(nullptr), S_OK);
    // No SetSize or SetPixelFormat came before, so the frame has to take both from the source
    // bitmap.
    ASSERT_EQ(frame->WriteSource(bitmapOf(image).get(), nullptr), S_OK);
    ASSERT_EQ(frame->Commit(), S_OK);
    // The code differs from the one given while the frame was open: a PNG takes one frame, so
    // waiting for the first to be committed does not help.
    EXPECT_EQ(encoder->CreateNewFrame(second.put(), nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    ASSERT_EQ(encoder->Commit(), S_OK);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    EXPECT_FALSE(stream->bytes.empty());
}

// Follows one frame through its order: Initialize, then size and format, then rows from top to
// bottom, then Commit. The refused calls in between must not use up rows or set anything, because
// the successful calls after them count on that.
TEST(CallOrder, FrameStates) {
    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), S_OK);
    // The test drops its reference to the stream at the end of this statement, so the encoder must
    // hold its own for the writes that follow.
    ASSERT_EQ(encoder->Initialize(rt::make_self<MemoryStream>().get(), WICBitmapEncoderNoCache), S_OK);
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
    EXPECT_EQ(frame->SetSize(4, 4), WINCODEC_ERR_NOTINITIALIZED);
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    EXPECT_EQ(frame->GetMetadataQueryWriter(writer.put()), WINCODEC_ERR_NOTINITIALIZED);
    ASSERT_EQ(frame->Initialize(nullptr), S_OK);
    EXPECT_EQ(frame->Initialize(nullptr), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);

    // Four rows of 4 pixels at 3 bytes, 48 zero bytes in all, which covers the largest accepted
    // write below, 3 rows or 36 bytes.
    std::vector<BYTE> row(4 * 3 * 4);
    EXPECT_EQ(frame->WritePixels(1, 12, 12, row.data()), WINCODEC_ERR_WRONGSTATE);  // no size or format yet
    EXPECT_EQ(frame->SetSize(0, 4), E_INVALIDARG);
    EXPECT_EQ(frame->SetResolution(-1, 96), E_INVALIDARG);
    ASSERT_EQ(frame->SetSize(4, 4), S_OK);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
    // A row takes 4 pixels x 24 bits = 96 bits, or 12 bytes, so a stride of 8 would make rows
    // overlap.
    EXPECT_EQ(frame->WritePixels(1, 8, 12, row.data()), E_INVALIDARG);   // stride below a row
    // The second row starts at byte 12 and needs 12 bytes, so the buffer has to hold 24 and 20 is
    // too few.
    EXPECT_EQ(frame->WritePixels(2, 12, 20, row.data()), E_INVALIDARG);  // buffer below two rows
    // Three of the four rows are in after this. The first accepted rows also fix the size and the
    // format, which the next two calls try to change.
    ASSERT_EQ(frame->WritePixels(3, 12, 36, row.data()), S_OK);
    EXPECT_EQ(frame->SetSize(8, 8), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(frame->SetPixelFormat(&format), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);  // a row is missing
    // One row is left and two are offered. The call is refused as a whole: had it taken the one
    // row that fits, the single-row write after it would fail.
    EXPECT_EQ(frame->WritePixels(2, 12, 24, row.data()), WINCODEC_ERR_CODECTOOMANYSCANLINES);
    ASSERT_EQ(frame->WritePixels(1, 12, 12, row.data()), S_OK);
    ASSERT_EQ(frame->Commit(), S_OK);
    EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(frame->WritePixels(1, 12, 12, row.data()), WINCODEC_ERR_WRONGSTATE);
}

// The encoders beyond PNG's and JPEG's: each keeps the order of calls.
const GUID* const kOtherEncoders[] = {&GUID_ContainerFormatBmp, &GUID_ContainerFormatTiff, &GUID_ContainerFormatWmp,
                                      &GUID_ContainerFormatHeif};
// GIF takes indexed rows only, so it has a call-order test of its own.

TEST(CallOrder, EveryEncoderKeepsTheFrameOrder) {
    // The expected codes are the same for all four containers, so a codec with its own idea of the
    // order shows up here. The trace names the container, since the loop runs the same lines for
    // each.
    for (const GUID* container : kOtherEncoders) {
        SCOPED_TRACE(container->to_string());
        rt::com_ptr<IWICBitmapEncoder> encoder;
        ASSERT_EQ(factory()->CreateEncoder(*container, nullptr, encoder.put()), S_OK);
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        EXPECT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), WINCODEC_ERR_NOTINITIALIZED);
        EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_NOTINITIALIZED);
        ASSERT_EQ(encoder->Initialize(rt::make_self<MemoryStream>().get(), WICBitmapEncoderNoCache), S_OK);
        EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_FRAMEMISSING);
        ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
        EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(frame->SetSize(4, 4), WINCODEC_ERR_NOTINITIALIZED);
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        // The format is as much bound to Initialize as the size is.
        EXPECT_EQ(frame->SetPixelFormat(&format), WINCODEC_ERR_NOTINITIALIZED);
        ASSERT_EQ(frame->Initialize(nullptr), S_OK);
        std::vector<BYTE> row(4 * 3 * 4);
        // Size and format are both missing here. The same write is tried again once the size alone
        // is set, so each of the two is shown to be required.
        EXPECT_EQ(frame->WritePixels(1, 12, 12, row.data()), WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(frame->SetSize(0, 4), E_INVALIDARG);
        ASSERT_EQ(frame->SetSize(4, 4), S_OK);
        EXPECT_EQ(frame->WritePixels(1, 12, 12, row.data()), WINCODEC_ERR_WRONGSTATE);  // no format yet
        ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
        // SetPixelFormat may replace the format with one the codec prefers. The strides and buffer
        // sizes below are worked out for 3 bytes a pixel, so the test stops if that happened.
        ASSERT_EQ(format, GUID_WICPixelFormat24bppBGR);
        EXPECT_EQ(frame->WritePixels(1, 8, 12, row.data()), E_INVALIDARG);
        ASSERT_EQ(frame->WritePixels(3, 12, 36, row.data()), S_OK);
        EXPECT_EQ(frame->SetSize(8, 8), WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(frame->WritePixels(2, 12, 24, row.data()), WINCODEC_ERR_CODECTOOMANYSCANLINES);
        ASSERT_EQ(frame->WritePixels(1, 12, 12, row.data()), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
        EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
        // The encoder accepts its Commit only now that the frame has been committed; the same call
        // was refused while the frame was open.
        ASSERT_EQ(encoder->Commit(), S_OK);
        EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    }
}

// Each block opens a session of its own, so a refusal in one cannot affect the next.
TEST(CallOrder, BadFrameInput) {
    {
        Session s(GUID_ContainerFormatPng);
        ASSERT_EQ(s.frame->SetSize(4, 4), S_OK);
        // At 8 bits a pixel a row of 4 pixels is 4 bytes, so the stride and buffer passed below
        // are right and the missing palette is the only thing left to refuse.
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        BYTE row[4] = {};
        EXPECT_EQ(s.frame->WritePixels(1, 4, 4, row), WINCODEC_ERR_PALETTEUNAVAILABLE);
    }
    {
        Session s(GUID_ContainerFormatPng);
        ASSERT_EQ(s.frame->SetSize(8, 4), S_OK);
        // Without a rectangle the whole source is written, so its 6 columns would have to equal
        // the frame's 8.
        const Image narrow = pattern(6, 4, GUID_WICPixelFormat24bppBGR, false);
        EXPECT_EQ(s.frame->WriteSource(bitmapOf(narrow).get(), nullptr), WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS);
        // The rectangle starts at column 2 and is 6 wide, so it ends at 8, past the source's right
        // edge at 6.
        WICRect outside{2, 0, 6, 4};
        EXPECT_EQ(s.frame->WriteSource(bitmapOf(narrow).get(), &outside), E_INVALIDARG);
        EXPECT_EQ(s.frame->WriteSource(nullptr, nullptr), E_INVALIDARG);
    }
    {
        Session s(GUID_ContainerFormatJpeg);
        rt::com_ptr<IWICPalette> palette;
        ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
        ASSERT_EQ(palette->InitializePredefined(WICBitmapPaletteTypeFixedGray16, FALSE), S_OK);
        EXPECT_EQ(s.frame->SetPalette(palette.get()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(s.frame->GetMetadataQueryWriter(writer.put()), S_OK);
        auto value = PROPVARIANT{};
        // The same 16-bit integer goes to every query, so the codes differ by query alone: two
        // names that are not accepted here, one that is accepted but with another type, and one
        // whose syntax is broken.
        value.vt = VT_UI2;
        EXPECT_EQ(writer->SetMetadataByName(u"/iCCP/ProfileName", &value), WINCODEC_ERR_PROPERTYNOTSUPPORTED);
        EXPECT_EQ(writer->SetMetadataByName(u"System.NoSuchName", &value), WINCODEC_ERR_PROPERTYNOTSUPPORTED);
        EXPECT_EQ(writer->SetMetadataByName(u"/xmp/dc:format", &value), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
        // The closing brace is missing. The well-formed query is used after the rows are written,
        // so that its refusal comes from the state and not from the syntax.
        EXPECT_EQ(writer->SetMetadataByName(u"/app1/ifd/{ushort=274", &value), WINCODEC_ERR_INVALIDQUERYREQUEST);
        ASSERT_EQ(s.frame->WriteSource(bitmapOf(pattern(4, 4, GUID_WICPixelFormat24bppBGR, true)).get(), nullptr),
                  S_OK);
        // The metadata went out with the first rows.
        EXPECT_EQ(writer->SetMetadataByName(u"/app1/ifd/{ushort=274}", &value), WINCODEC_ERR_WRONGSTATE);
    }
}

// Frames whose codec takes all rows at once refuse sizes past the cap before allocating anything;
// the same sizes written row by row are not held, so they are not refused.
TEST(CallOrder, WholeImageFramesHaveASizeCap) {
    struct Case {
        const char* name;
        const GUID* container;
        const char16_t* option;  // a Boolean or byte option that makes the frame whole, or null
        VARTYPE type;
        BYTE value;
        UINT width, height;
        HRESULT expected;
    };
    // At 24 bits a pixel, 20000 x 20000 is 60,000 bytes a row and 1,200,000,000 bytes in all. The
    // last case is the counterpart of the interlaced one: same container and size, but without the
    // option, so the rows can go straight out.
    const Case cases[] = {
        {"BMP", &GUID_ContainerFormatBmp, nullptr, VT_EMPTY, 0, 20000, 20000, E_OUTOFMEMORY},
        {"interlaced PNG", &GUID_ContainerFormatPng, u"InterlaceOption", VT_BOOL, 1, 20000, 20000, E_OUTOFMEMORY},
        {"JPEG XR", &GUID_ContainerFormatWmp, nullptr, VT_EMPTY, 0, 20000, 20000, E_OUTOFMEMORY},
        {"turned JPEG", &GUID_ContainerFormatJpeg, u"BitmapTransform", VT_UI1, WICBitmapTransformRotate90, 20000, 20000,
         E_OUTOFMEMORY},
        {"PNG by rows", &GUID_ContainerFormatPng, nullptr, VT_EMPTY, 0, 20000, 20000, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Session calls this between CreateNewFrame and the frame's Initialize, which is when
        // options can be set. Cases with VT_EMPTY match neither branch and leave the bag as it
        // came.
        Session s(*c.container, [&](IPropertyBag2* bag) {
            // VARIANT_TRUE is -1 and not 1, so the byte in the table is mapped and not copied.
            if (c.type == VT_BOOL) writeOption(bag, c.option, VT_BOOL, VARIANT_BOOL(c.value ? VARIANT_TRUE : 0));
            if (c.type == VT_UI1) writeOption(bag, c.option, VT_UI1, c.value);
        });
        // The size alone is accepted; the refusal is expected only from the first WritePixels,
        // when the format is known too.
        ASSERT_EQ(s.frame->SetSize(c.width, c.height), S_OK);
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
        // Four bytes a pixel give a stride of 80,000 for rows of 60,000, which is allowed. Only
        // one row is ever allocated, so the test itself stays small.
        std::vector<BYTE> row(std::size_t{c.width} * 4);
        EXPECT_EQ(s.frame->WritePixels(1, static_cast<UINT>(row.size()), static_cast<UINT>(row.size()), row.data()),
                  c.expected);
    }
}

TEST(CallOrder, StreamWriteFailureGivesTheStreamsCode) {
    std::vector<const GUID*> containers{&GUID_ContainerFormatPng, &GUID_ContainerFormatJpeg};
    containers.insert(containers.end(), std::begin(kOtherEncoders), std::end(kOtherEncoders));
    for (const GUID* container : containers) {
        Session s(*container);
        // Set after the session is built, because its constructor expects every set-up call to
        // succeed.
        s.stream->writeFailure = STG_E_WRITEFAULT;
        const Image image = pattern(300, 300, GUID_WICPixelFormat24bppBGR, false);
        // Codecs buffer differently, so the failure may surface in WriteSource, in the frame's
        // Commit or in the encoder's Commit. Each later step runs only if the earlier one
        // succeeded, so hr ends up holding the first failure.
        HRESULT hr = s.frame->WriteSource(bitmapOf(image).get(), nullptr);
        if (hr >= 0) hr = s.frame->Commit();
        // A codec that writes the whole file at the end (TIFF) fails there.
        const bool atEnd = hr >= 0;
        if (atEnd) hr = s.encoder->Commit();
        EXPECT_EQ(hr, STG_E_WRITEFAULT) << container->to_string();
        if (!atEnd) {
            // A frame that has failed keeps giving the stream's code, and not a complaint about
            // the order of calls.
            EXPECT_EQ(s.frame->Commit(), STG_E_WRITEFAULT);
        }
        // Holds on both paths: either the encoder's own Commit has already been used up by the
        // failure, or its frame never got committed.
        EXPECT_EQ(s.encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    }
}

}  // namespace
