// In-place metadata edits: a change that fits its block's room rewrites only that block's bytes,
// one that does not, or a stream that fails the write, leaves every byte as it was.
#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"
#include "platform/imaging/wicapi/IWICFastMetadataEncoder.h"
#include "tests/support/MetadataValues.h"

using namespace encoder_test;

namespace {

constexpr auto ansi = test_support::ansiValue;
constexpr auto wide = test_support::wideValue;

// A JPEG of ours with EXIF, a padded XMP packet and a comment.
std::vector<BYTE> photo() {
    return encode(GUID_ContainerFormatJpeg, pattern(16, 8, GUID_WICPixelFormat24bppBGR, true), {},
                  [](IWICBitmapFrameEncode* f) {
                      rt::com_ptr<IWICMetadataQueryWriter> w;
                      // A failing ASSERT returns from this lambda only, so the encoding would
                      // still go on and give a file without the metadata.
                      ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
                      const PROPVARIANT make = ansi("Make"), title = wide(u"Before"), comment = ansi("a comment");
                      // Tag 271 is the one exiftool later reads back as IFD0:Make.
                      ASSERT_EQ(w->SetMetadataByName(u"/app1/ifd/{ushort=271}", &make), S_OK);
                      ASSERT_EQ(w->SetMetadataByName(u"/xmp/<xmpalt>dc:title", &title), S_OK);
                      ASSERT_EQ(w->SetMetadataByName(u"/com/TextEntry", &comment), S_OK);
                  });
}

// Changes collect in the writer and reach the stream when the encoder commits. The stream is kept
// so that tests can look at its bytes and make its writes fail.
struct Edit {
    rt::com_ptr<MemoryStream> stream;
    rt::com_ptr<IWICFastMetadataEncoder> encoder;
    rt::com_ptr<IWICMetadataQueryWriter> writer;
};

Edit editOf(const std::vector<BYTE>& bytes) {
    // Copies the bytes, so the caller's vector stays as the reference to compare with.
    Edit e{rt::make_self<MemoryStream>(bytes), {}, {}};
    rt::com_ptr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(
        factory()->CreateDecoderFromStream(e.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
        S_OK);
    // The decoder and the frame are released when this function returns, so the fast encoder must
    // itself keep what it needs of them.
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    EXPECT_EQ(factory()->CreateFastMetadataEncoderFromFrameDecode(frame.get(), e.encoder.put()), S_OK);
    // Without an encoder the writer stays null, which is why tests assert the writer before they
    // use the edit.
    if (e.encoder) {
        EXPECT_EQ(e.encoder->GetMetadataQueryWriter(e.writer.put()), S_OK);
    }
    return e;
}

// The first and one-past-last byte that differ; {0, 0} when none do.
std::pair<std::size_t, std::size_t> changed(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // Both vectors must have the same length, since a's size bounds both loops. For 1 2 3 4
    // against 1 9 3 8 the result is {1, 4}: equal bytes between two changes lie inside the range.
    std::size_t first = 0, last = a.size();
    while (first < a.size() && a[first] == b[first]) ++first;
    if (first == a.size()) return {0, 0};
    while (last > first && a[last - 1] == b[last - 1]) --last;
    return {first, last};
}

std::size_t find(const std::vector<BYTE>& bytes, std::string_view text) {
    // The view is given its length, so zero bytes in the file do not end the search. A missing
    // text gives npos.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text);
}

// Replaces the title in place and checks the result from three sides: the file's length, the range
// of bytes that moved, and what outside tools read from it.
TEST(FastMetadata, AnEditThatFitsChangesOnlyItsBlock) {
    const auto original = photo();
    Edit e = editOf(original);
    ASSERT_TRUE(e.writer);
    // The new title has 26 characters against 6 in "Before". The 20 more have to come out of the
    // packet's padding, as the file may not grow.
    const PROPVARIANT title = wide(u"After, and a little longer");
    ASSERT_EQ(e.writer->SetMetadataByName(u"/xmp/<xmpalt>dc:title", &title), S_OK);
    ASSERT_EQ(e.encoder->Commit(), S_OK);
    const auto& edited = e.stream->bytes;
    // An ASSERT, because changed can only compare files of equal length.
    ASSERT_EQ(edited.size(), original.size());
    const auto [first, last] = changed(original, edited);
    const std::size_t packet = find(original, "<?xpacket begin"), end = find(original, "<?xpacket end");
    ASSERT_NE(packet, std::string_view::npos);
    // Also fails if the edit changed nothing: changed then gives 0, and the packet starts further
    // into the file.
    EXPECT_GE(first, packet);
    // The change may run through the packet's closing instruction, which begins at end, but the
    // image data behind it must not move.
    EXPECT_LE(last, end + 20);
    // A fast encoder commits once, even when that commit went well.
    EXPECT_EQ(e.encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    // Skipping leaves the test here, so the pixel comparison at the end is not reached either. The
    // checks above have run by then.
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // The process id keeps test runs in parallel from writing the same file.
    const auto file = std::filesystem::temp_directory_path() / ("orv-fast-" + std::to_string(::getpid()) + ".jpg");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // exiftool opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(edited.data()), edited.size());
    // Three -s options print bare values, one a line. The make and the comment were not edited and
    // have to come through unchanged.
    EXPECT_EQ(run("exiftool -s -s -s -XMP-dc:Title -IFD0:Make -File:Comment '" + file.string() + "'"),
              "After, and a little longer\nMake\na comment\n");
    std::filesystem::remove(file);
    if (haveTool("identify")) {
        EXPECT_EQ(independentDecode(edited, ".jpg").pixels, independentDecode(original, ".jpg").pixels);
    }
}

// Each case opens a fresh edit on the same photo. Setting the value always succeeds; the refusal
// must come from Commit and leave the stream equal to the original to the last byte.
TEST(FastMetadata, WhatDoesNotFitOrFailsLeavesTheFileAsItWas) {
    const auto original = photo();
    const std::u16string longText(4000, u'x');
    const std::string longAnsi(4000, 'x');
    struct Case {
        const char* what;
        const char16_t* query;
        PROPVARIANT value;
        HRESULT writeFailure;
        HRESULT expected;
    };
    // The first two outgrow their blocks. The third is only 3 characters, but the photo has no
    // IPTC block and an in-place edit cannot add one. The last would fit, as "short" is shorter
    // than "a comment", so only the stream stops it.
    const Case cases[] = {
        {"packet outgrown", u"/xmp/<xmpalt>dc:title", wide(longText.c_str()), S_OK, WINCODEC_ERR_TOOMUCHMETADATA},
        {"EXIF outgrown", u"/app1/ifd/{ushort=270}", ansi(longAnsi.c_str()), S_OK, WINCODEC_ERR_TOOMUCHMETADATA},
        {"no segment for IPTC", u"/app13/irb/8bimiptc/iptc/caption", ansi("new"), S_OK, WINCODEC_ERR_TOOMUCHMETADATA},
        {"write fails", u"/com/TextEntry", ansi("short"), STG_E_WRITEFAULT, STG_E_WRITEFAULT},
    };
    for (const Case& c : cases) {
        Edit e = editOf(original);
        ASSERT_TRUE(e.writer) << c.what;
        ASSERT_EQ(e.writer->SetMetadataByName(c.query, &c.value), S_OK) << c.what;
        // Set after the edit has been opened and filled, so that Commit is the only step it can
        // reach.
        e.stream->writeFailure = c.writeFailure;
        EXPECT_EQ(e.encoder->Commit(), c.expected) << c.what;
        EXPECT_EQ(e.stream->bytes, original) << c.what;
    }
}

TEST(FastMetadata, ContainersWithoutALayoutAreNotEditedInPlace) {
    // Both files are valid and decode normally; it is making the fast encoder that must be
    // refused, before any edit is possible.
    for (const GUID& container : {GUID_ContainerFormatBmp, GUID_ContainerFormatWmp}) {
        auto stream = rt::make_self<MemoryStream>(encode(container, pattern(4, 4, GUID_WICPixelFormat24bppBGR, false)));
        rt::com_ptr<IWICBitmapDecoder> decoder;
        ASSERT_EQ(
            factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
            S_OK);
        rt::com_ptr<IWICFastMetadataEncoder> encoder;
        EXPECT_EQ(factory()->CreateFastMetadataEncoderFromDecoder(decoder.get(), encoder.put()),
                  WINCODEC_ERR_UNSUPPORTEDOPERATION);
    }
    rt::com_ptr<IWICFastMetadataEncoder> encoder;
    // A null decoder is a bad argument and must not be reported as an unsupported container.
    EXPECT_EQ(factory()->CreateFastMetadataEncoderFromDecoder(nullptr, encoder.put()), E_INVALIDARG);
}

// PNG and TIFF grow into their XMP packet's padding; past it, or with a failing stream, nothing
// changes.
TEST(FastMetadata, PngAndTiffEditsThatDoNotFitLeaveTheFile) {
    for (const GUID& container : {GUID_ContainerFormatPng, GUID_ContainerFormatTiff}) {
        const bool png = container == GUID_ContainerFormatPng;
        const auto original =
            encode(container, pattern(8, 8, GUID_WICPixelFormat24bppBGR, false), {}, [&](IWICBitmapFrameEncode* f) {
                rt::com_ptr<IWICMetadataQueryWriter> w;
                ASSERT_EQ(f->GetMetadataQueryWriter(w.put()), S_OK);
                const PROPVARIANT title = wide(u"Before");
                // A TIFF keeps its XMP under the IFD, so its path starts with /ifd, while a PNG's
                // starts at /xmp.
                ASSERT_EQ(w->SetMetadataByName(png ? u"/xmp/<xmpalt>dc:title" : u"/ifd/xmp/<xmpalt>dc:title", &title),
                          S_OK);
            });
        const std::u16string longText(4000, u'x');
        struct Case {
            const char* what;
            std::u16string text;
            HRESULT writeFailure;
            HRESULT expected;
        };
        // "fits" puts 29 characters where "Before" had 6, so it passes only if padding is used.
        // "write fails" is shorter than the old title, which leaves the stream as its only reason
        // to fail.
        const Case cases[] = {
            {"fits", u"After, and longer than before", S_OK, S_OK},
            {"outgrown", longText, S_OK, WINCODEC_ERR_TOOMUCHMETADATA},
            {"write fails", u"After", STG_E_WRITEFAULT, STG_E_WRITEFAULT},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(png ? "png " : "tiff ") + c.what);
            Edit e = editOf(original);
            ASSERT_TRUE(e.writer);
            const PROPVARIANT title = wide(c.text.c_str());
            ASSERT_EQ(
                e.writer->SetMetadataByName(png ? u"/xmp/<xmpalt>dc:title" : u"/ifd/xmp/<xmpalt>dc:title", &title),
                S_OK);
            e.stream->writeFailure = c.writeFailure;
            EXPECT_EQ(e.encoder->Commit(), c.expected);
            // Holds for the successful edit as well: its extra characters replace padding and add
            // nothing to the file.
            EXPECT_EQ(e.stream->bytes.size(), original.size());
            if (c.expected < 0) {
                EXPECT_EQ(e.stream->bytes, original);
                continue;
            }
            // Opens the edited bytes anew, so the title is looked up in the file and not in the
            // first edit's state.
            Edit reread = editOf(e.stream->bytes);
            PROPVARIANT value{};
            // Shows that the packet still parses and has a title; the text itself is not compared.
            ASSERT_EQ(reread.writer->GetMetadataByName(png ? u"/xmp/dc:title" : u"/ifd/xmp/dc:title", &value), S_OK);
            PropVariantClear(&value);
            if (haveTool("identify")) {
                // Rewriting the packet must not disturb the image data around it.
                EXPECT_EQ(independentDecode(e.stream->bytes, png ? ".png" : ".tif").pixels,
                          independentDecode(original, png ? ".png" : ".tif").pixels);
            }
        }
    }
}

std::u16string textAt(IWICMetadataQueryReader* reader, const char16_t* query) {
    PROPVARIANT v{};
    // A missing property and one of another type give different texts, so a failed comparison
    // shows which of the two it was.
    if (reader->GetMetadataByName(query, &v) < 0) return u"(none)";
    // Copies the string before PropVariantClear frees it.
    std::u16string text = v.vt == VT_LPWSTR && v.pwszVal ? v.pwszVal : u"(not text)";
    PropVariantClear(&v);
    return text;
}

// The container and frame 0 of these files keep one set of blocks: edits through both writers,
// committed one after the other in either order, all land, and each writer reads what the file
// now holds.
TEST(FastMetadata, ContainerAndFrameEditsBothLand) {
    struct Format {
        GUID container;
        const char* extension;
        const char16_t* title;
        const char16_t* rating;
    };
    // In each format both properties sit in the same XMP packet. A second Commit working from a
    // stale copy of it would therefore undo the first one's change.
    const Format formats[] = {
        {GUID_ContainerFormatJpeg, ".jpg", u"/xmp/<xmpalt>dc:title", u"/xmp/xmp:Rating"},
        {GUID_ContainerFormatPng, ".png", u"/xmp/<xmpalt>dc:title", u"/xmp/xmp:Rating"},
        {GUID_ContainerFormatTiff, ".tif", u"/ifd/xmp/<xmpalt>dc:title", u"/ifd/xmp/xmp:Rating"},
    };
    for (const Format& f : formats) {
        const auto original =
            encode(f.container, pattern(8, 8, GUID_WICPixelFormat24bppBGR, false), {}, [&](IWICBitmapFrameEncode* e) {
                rt::com_ptr<IWICMetadataQueryWriter> w;
                ASSERT_EQ(e->GetMetadataQueryWriter(w.put()), S_OK);
                const PROPVARIANT title = wide(u"Before"), rating = wide(u"1");
                ASSERT_EQ(w->SetMetadataByName(f.title, &title), S_OK);
                ASSERT_EQ(w->SetMetadataByName(f.rating, &rating), S_OK);
            });
        // Both orders are run, because either encoder could be the one holding a stale copy.
        for (const bool containerFirst : {true, false}) {
            SCOPED_TRACE(std::string(f.extension) + (containerFirst ? " container first" : " frame first"));
            // Each pass starts from the unedited file, so no value can be left over from the other
            // order.
            auto stream = rt::make_self<MemoryStream>(original);
            rt::com_ptr<IWICBitmapDecoder> decoder;
            ASSERT_EQ(factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                         decoder.put()),
                      S_OK);
            rt::com_ptr<IWICBitmapFrameDecode> frame;
            ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
            // Both encoders come from one decoder and its frame, so they work on the same stream.
            rt::com_ptr<IWICFastMetadataEncoder> containerEncoder, frameEncoder;
            ASSERT_EQ(factory()->CreateFastMetadataEncoderFromDecoder(decoder.get(), containerEncoder.put()), S_OK);
            ASSERT_EQ(factory()->CreateFastMetadataEncoderFromFrameDecode(frame.get(), frameEncoder.put()), S_OK);
            rt::com_ptr<IWICMetadataQueryWriter> containerWriter, frameWriter;
            ASSERT_EQ(containerEncoder->GetMetadataQueryWriter(containerWriter.put()), S_OK);
            ASSERT_EQ(frameEncoder->GetMetadataQueryWriter(frameWriter.put()), S_OK);
            const PROPVARIANT title = wide(u"After"), rating = wide(u"4");
            // Both edits are set before either is committed: the title through the container, the
            // rating through the frame. The encoder that commits second thus has its change
            // pending while the file changes under it.
            ASSERT_EQ(containerWriter->SetMetadataByName(f.title, &title), S_OK);
            ASSERT_EQ(frameWriter->SetMetadataByName(f.rating, &rating), S_OK);
            IWICFastMetadataEncoder* first = containerFirst ? containerEncoder.get() : frameEncoder.get();
            IWICFastMetadataEncoder* second = containerFirst ? frameEncoder.get() : containerEncoder.get();
            ASSERT_EQ(first->Commit(), S_OK);
            // The writer still to commit reads what the first one wrote.
            IWICMetadataQueryWriter* pending = containerFirst ? frameWriter.get() : containerWriter.get();
            // One of these two values was just committed by the other encoder, and the other is
            // this writer's own pending edit. It must show both at once.
            EXPECT_EQ(textAt(pending, u"System.Title"), u"After");
            EXPECT_EQ(textAt(pending, f.rating), u"4");
            ASSERT_EQ(second->Commit(), S_OK);
            // Both edits fit in the room the packet already had, so the length must stay.
            EXPECT_EQ(stream->bytes.size(), original.size());
            for (IWICMetadataQueryWriter* w : {containerWriter.get(), frameWriter.get()}) {
                EXPECT_EQ(textAt(w, u"System.Title"), u"After");
                EXPECT_EQ(textAt(w, f.rating), u"4");
            }
            // This frame was opened before the edits, so its reader must not answer from what was
            // first parsed.
            rt::com_ptr<IWICMetadataQueryReader> current;
            ASSERT_EQ(frame->GetMetadataQueryReader(current.put()), S_OK);
            EXPECT_EQ(textAt(current.get(), u"System.Title"), u"After");
            EXPECT_EQ(textAt(current.get(), f.rating), u"4");
            rt::com_ptr<IWICMetadataQueryReader> reread;
            // Decodes a copy of the bytes from scratch, which rules out that the values live only
            // in the shared objects.
            ASSERT_EQ(decode(stream->bytes)->GetMetadataQueryReader(reread.put()), S_OK);
            EXPECT_EQ(textAt(reread.get(), u"System.Title"), u"After");
            EXPECT_EQ(textAt(reread.get(), f.rating), u"4");
            // Goes on to the next pass instead of skipping the test, so the remaining orders and
            // formats still run without the tool.
            if (!haveTool("exiftool")) continue;
            const auto file =
                std::filesystem::temp_directory_path() / ("orv-fast-both-" + std::to_string(::getpid()) + f.extension);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(stream->bytes.data()), stream->bytes.size());
            EXPECT_EQ(run("exiftool -s -s -s -XMP-dc:Title -XMP-xmp:Rating '" + file.string() + "'"), "After\n4\n");
            std::filesystem::remove(file);
        }
    }
}

}  // namespace
