// The in-place and the re-encoding metadata writers over fixtures that exiftool and ImageMagick
// wrote (tools/fixtures/make_metadata_writing_fixtures.sh), checked against exiftool's reading,
// ImageMagick's decoding and our own decoder.
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "WriterFiles.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInPlaceWriter.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderWriter.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/collections/vector.h"
#include "tests/support/HresultOf.h"

using namespace OrvinellComponent::ImageMetadataReaderWriters::implementation;
using namespace writer_files;
using Windows::Foundation::PropertyValue;

namespace {

// Checks the writers' internal classes directly, and at the end their public wrappers, on
// temporary copies of fixtures. In-place tests read and rewrite one stream, so they compare file
// bytes, image data and pixels around a commit. Re-encoding tests pair an input with an empty
// output, so they compare what both decode to. Edits gather on the current frame until a flush or
// a move to the next frame commits them, and errors of state or room are caught as HRESULTs.
// Checks by exiftool or ImageMagick run where the tool is installed.
std::vector<std::string> Listed(const NameList& names) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < names.Size(); ++i) out.push_back(rt::utf16_to_utf8(names.GetAt(i).view()));
    return out;
}

// Taken by value so that a braced list can be passed straight in and moved into the vector.
auto NameVector(std::vector<rt::hstring> names) { return rt::single_threaded_vector<rt::hstring>(std::move(names)); }

// Mixes a plain string, string lists and an integer, so several value types go through one write.
// Tests expect four names back and the in-place table spells out the resulting text, so a change
// here has to be carried into both.
Values NewValues() {
    return ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"New Title"))},
                     {u"System.Author", Strings({u"New Author"})},
                     {u"System.SimpleRating", rt::box_value(std::uint32_t{4})},
                     {u"System.Keywords", Strings({u"sea", u"sand"})}});
}

// One row of the in-place test. The output of exiftool is compared as one string, so the lines of
// expected must follow the order of the tags in written, one line for each tag.
struct InPlaceCase {
    const char* fixture;
    const char* extension;
    const char* written;  // tags exiftool reads the new values from
    const char* expected;
    const char* untouched;  // tags that must read the same before and after
};

// One property can land in several places. In the JPEG row System.Title is read back from XMP,
// IFD0 and IPTC, so "New Title" is expected three times. In the PNG row title and author are read
// from the PNG text instead, and XMP-dc:Title stands among the untouched tags.
const InPlaceCase kInPlaceCases[] = {
    {"metawrite_room.jpg", ".jpg",
     "-XMP-dc:Title -XMP-dc:Creator -XMP-xmp:Rating -XMP-dc:Subject -IFD0:ImageDescription -IPTC:ObjectName",
     "New Title\nNew Author\n4\nsea, sand\nNew Title\nNew Title\n",
     "-IFD0:Make -IFD0:Model -IFD0:Software -ExifIFD:DateTimeOriginal -XMP-xmp:CreatorTool -IPTC:City"},
    {"metawrite_room.tif", ".tif",
     "-XMP-dc:Title -XMP-dc:Creator -XMP-xmp:Rating -XMP-dc:Subject -IFD0:ImageDescription -IFD0:Artist",
     "New Title\nNew Author\n4\nsea, sand\nNew Title\nNew Author\n",
     "-IFD0:Make -IFD0:Model -IFD0:Software -ExifIFD:DateTimeOriginal -XMP-xmp:CreatorTool -ImageSize"},
    {"metawrite_room.png", ".png", "-PNG:Title -PNG:Author -XMP-xmp:Rating -XMP-dc:Subject",
     "New Title\nNew Author\n4\nsea, sand\n",
     "-PNG:Comment -IFD0:Make -IFD0:Model -ExifIFD:DateTimeOriginal -XMP-xmp:CreatorTool -XMP-dc:Title"},
};

TEST(InPlaceWriter, WritesIntoTheRoomAndLeavesEverythingElse) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    for (const InPlaceCase& c : kInPlaceCases) {
        SCOPED_TRACE(c.fixture);
        const TempFile file(wic_support::FixtureBytes(c.fixture), c.extension);
        const auto before = file.bytes();
        // The baseline has to be read now, because the writer changes this same file.
        const std::string untouched = file.exif(c.untouched);
        {
            // The inner scope destroys the writer before the file is read back and handed to the
            // external tools.
            ImageMetadataReaderInPlaceWriterInternal writer(file.open());
            const auto written = writer.WriteFirstFrameOrContainerMetadata(NewValues());
            EXPECT_EQ(Listed(written).size(), 4u);
            writer.FlushFrame();
        }
        const auto after = file.bytes();
        // New values have to fit the room the file already has, so its length may not change by a
        // single byte.
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(file.exif(c.written), c.expected);
        EXPECT_EQ(file.exif(c.untouched), untouched);
        EXPECT_EQ(ImageDataOf(after, c.extension), ImageDataOf(before, c.extension));
        // Guards the comparison above: two empty results would also be equal and would prove
        // nothing.
        EXPECT_FALSE(ImageDataOf(after, c.extension).empty());
        EXPECT_EQ(DecodedFrames(after), DecodedFrames(before));
        if (HaveTool("identify")) {
            // The format %# prints ImageMagick's signature of the pixels. The file now holds the
            // new version, so the old bytes go into a second temporary file, which lives until the
            // whole expression has been evaluated and so outlasts the command.
            EXPECT_EQ(RunCommand("identify -format '%#' '" + file.path() + "'"),
                      RunCommand("identify -format '%#' '" + TempFile(before, c.extension).path() + "'"));
        }
    }
}

TEST(InPlaceWriter, EditsGatherUntilOneCommitAndNoFlushChangesNothing) {
    const TempFile file(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    const auto hash = HashOf(file.bytes());
    {
        ImageMetadataReaderInPlaceWriterInternal writer(file.open());
        // Both writes get the same list. Accepted names are appended to it, so it ends with the
        // title and then the subject.
        const auto written = NewNameList();
        writer.WriteFrameMetadata(ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"First"))}}), written);
        writer.WriteFrameMetadata(ValuesOf({{u"System.Subject", rt::box_value(rt::hstring(u"Second"))}}), written);
        EXPECT_EQ(Listed(written), (std::vector<std::string>{"System.Title", "System.Subject"}));
        EXPECT_EQ(HashOf(file.bytes()), hash);  // nothing committed yet
        writer.FlushFrame();
        const auto once = file.bytes();
        EXPECT_NE(HashOf(once), hash);
        writer.FlushFrame();  // nothing pending: no write
        EXPECT_EQ(file.bytes(), once);
    }
    if (HaveTool("exiftool")) {
        // System.Subject is read back as XMP-dc:Description. Both values being there shows that
        // one flush committed the two separate edits.
        EXPECT_EQ(file.exif("-XMP-dc:Title -XMP-dc:Description"), "First\nSecond\n");
    }

    const TempFile dropped(wic_support::FixtureBytes("metawrite_room.png"), ".png");
    const auto droppedHash = HashOf(dropped.bytes());
    {
        // This writer is destroyed with edits pending and no flush. Destruction must not commit
        // them, so the hash taken before still has to match.
        ImageMetadataReaderInPlaceWriterInternal writer(dropped.open());
        const auto written = writer.WriteFirstFrameOrContainerMetadata(NewValues());
        EXPECT_FALSE(Listed(written).empty());
    }
    EXPECT_EQ(HashOf(dropped.bytes()), droppedHash);
}

// The second commit starts from what the first wrote, not from the file as it was opened.
TEST(InPlaceWriter, ASecondCommitKeepsTheFirst) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        const char* extension;
        const char* tags;  // where the title and the keywords go
    };
    for (const Case& c : {Case{".jpg", "-XMP-dc:Title -XMP-dc:Subject"}, Case{".png", "-PNG:Title -XMP-dc:Subject"},
                          Case{".tif", "-XMP-dc:Title -XMP-dc:Subject"}}) {
        SCOPED_TRACE(c.extension);
        const TempFile file(wic_support::FixtureBytes((std::string("metawrite_room") + c.extension).c_str()),
                            c.extension);
        {
            ImageMetadataReaderInPlaceWriterInternal writer(file.open());
            writer.WriteFrameMetadata(ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"First"))}}),
                                      NewNameList());
            writer.FlushFrame();
            // This edit carries the keywords alone. The title expected at the end can therefore
            // come only from the first commit, which a second commit built on the opened file
            // would have lost.
            writer.WriteFrameMetadata(ValuesOf({{u"System.Keywords", Strings({u"second"})}}), NewNameList());
            writer.FlushFrame();
        }
        EXPECT_EQ(file.exif(c.tags), "First\nsecond\n");
    }
}

// The container's and the frame's edits flushed together both land, and the writer's own reads
// after the flush see them, though it read the frame before.
TEST(InPlaceWriter, ContainerAndFrameEditsInOneFlushBothLandAndReadBack) {
    struct Case {
        const char* extension;
        const char* tags;  // where the title and the rating go
    };
    for (const Case& c : {Case{".jpg", "-XMP-dc:Title -XMP-xmp:Rating"}, Case{".png", "-PNG:Title -XMP-xmp:Rating"},
                          Case{".tif", "-XMP-dc:Title -XMP-xmp:Rating"}}) {
        SCOPED_TRACE(c.extension);
        const TempFile file(wic_support::FixtureBytes((std::string("metawrite_room") + c.extension).c_str()),
                            c.extension);
        // The writer stays alive to the end of the loop body, because its own reads after the
        // flush are part of the check.
        ImageMetadataReaderInPlaceWriterInternal writer(file.open());
        const auto names = NameVector({u"System.Title", u"System.SimpleRating"});
        Values before = ValuesOf({});
        writer.ReadFrameMetadata(names, 0, before);
        // The title goes in through the container and the rating through the frame, with one flush
        // for both. If either set of edits replaced the other, one of the two values below would
        // be missing.
        writer.WriteContainerMetadata(ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"Container"))}}),
                                      NewNameList());
        writer.WriteFrameMetadata(ValuesOf({{u"System.SimpleRating", rt::box_value(std::uint32_t{2})}}), NewNameList());
        writer.FlushFrame();
        Values after = ValuesOf({});
        writer.ReadFrameMetadata(names, 0, after);
        // An ASSERT rather than an EXPECT, so that a missing title ends the test here instead of
        // reaching Lookup with an absent key.
        ASSERT_TRUE(after.HasKey(u"System.Title"));
        EXPECT_EQ(rt::unbox_value<rt::hstring>(after.Lookup(u"System.Title")), u"Container");
        ASSERT_TRUE(after.HasKey(u"System.SimpleRating"));
        EXPECT_EQ(rt::unbox_value<std::uint32_t>(after.Lookup(u"System.SimpleRating")), 2u);
        if (HaveTool("exiftool")) {
            EXPECT_EQ(file.exif(c.tags), "Container\n2\n");
        }
    }
}

TEST(InPlaceWriter, AFailedCommitLeavesTheFileAndIsReported) {
    const TempFile file(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    const auto original = file.bytes();
    ImageMetadataReaderInPlaceWriterInternal writer(file.open(0));  // the stream refuses writes
    (void)writer.WriteFirstFrameOrContainerMetadata(NewValues());
    // Failing HRESULTs are negative, so any failure code from the stream is accepted. What matters
    // is that the flush reports one and the file stays as it was.
    EXPECT_LT(CodeOf([&] { writer.FlushFrame(); }), 0);
    EXPECT_EQ(file.bytes(), original);

    // A value that outgrows the room fails the commit the same way.
    const TempFile full(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    ImageMetadataReaderInPlaceWriterInternal big(full.open());
    (void)big.WriteFirstFrameOrContainerMetadata(
        ValuesOf({{u"System.Title", rt::box_value(rt::hstring(std::u16string(20000, u'x')))}}));
    // The write takes the title of 20000 characters without complaint; the lack of room shows at
    // the flush. The file must then still match byte for byte, with no partly written value.
    EXPECT_EQ(CodeOf([&] { big.FlushFrame(); }), WINCODEC_ERR_TOOMUCHMETADATA);
    EXPECT_EQ(full.bytes(), original);
}

// A packet without padding (ImageMagick embeds it as given) has no room even for its own values
// as we write them: the edit is refused rather than committed as a success that wrote nothing.
TEST(InPlaceWriter, APacketWithoutRoomRefusesTheEdit) {
    const auto input = wic_support::FixtureBytes("metareview_tight_xmp.jpg");
    const TempFile file(input, ".jpg");
    ImageMetadataReaderInPlaceWriterInternal writer(file.open());
    const auto written = NewNameList();
    // The value is addressed by a metadata query path instead of a property name, and the path
    // comes back in the list exactly as given.
    writer.WriteFrameMetadata(ValuesOf({{u"/xmp/xmp:CreatorTool", rt::box_value(rt::hstring(u"New Tool"))}}), written);
    // The name is listed although the flush below fails. The list tells which values were taken
    // into the pending edit, not which ones reached the file.
    EXPECT_EQ(Listed(written), std::vector<std::string>{"/xmp/xmp:CreatorTool"});
    EXPECT_EQ(CodeOf([&] { writer.FlushFrame(); }), WINCODEC_ERR_TOOMUCHMETADATA);
    EXPECT_EQ(file.bytes(), input);
}

TEST(InPlaceWriter, FramesMoveForwardAndTheContainerBelongsToTheFirst) {
    // A GIF cannot be edited in place, but moving through its frames needs no encoder.
    const TempFile file(wic_support::FixtureBytes("metawrite_anim.gif"), ".gif");
    ImageMetadataReaderInPlaceWriterInternal writer(file.open());
    EXPECT_TRUE(writer.GoToNextFrame());
    EXPECT_EQ(writer.GetCurrentFrameIndex(), 1u);
    // Container metadata can be edited while the index is 0. At index 1 the call is refused with
    // both a code and a message, and both are checked.
    const Failure late = FailureOf([&] {
        writer.WriteContainerMetadata(ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"x"))}}), NewNameList());
    });
    EXPECT_EQ(late.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(late.message, u"First frame already committed.");
    // The index is checked before the input: even an empty one is refused here (the public
    // operations answer an empty input at once, before this).
    EXPECT_EQ(CodeOf([&] { writer.WriteContainerMetadata(ValuesOf({}), NewNameList()); }), E_ILLEGAL_METHOD_CALL);
    EXPECT_TRUE(writer.GoToNextFrame());
    // With three frames the moves go from 0 to 1 and from 1 to 2. The third move answers false and
    // leaves the index at 2.
    EXPECT_FALSE(writer.GoToNextFrame());
    EXPECT_EQ(writer.GetCurrentFrameIndex(), 2u);

    const TempFile single(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    ImageMetadataReaderInPlaceWriterInternal one(single.open());
    one.WriteFrameMetadata(ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"Committed"))}}), NewNameList());
    EXPECT_FALSE(one.GoToNextFrame());  // commits what is pending
    // False means that there is no further frame, not that the commit failed: the index stays at 0
    // while the pending title is in the file.
    EXPECT_EQ(one.GetCurrentFrameIndex(), 0u);
    if (HaveTool("exiftool")) {
        EXPECT_EQ(single.exif("-XMP-dc:Title"), "Committed\n");
    }
}

// Frames, palettes, per-frame blocks and the loop of a GIF as our reader gives them.
struct GifFacts {
    // One entry for each frame, in frame order, so an index here and in blocks means the same
    // frame.
    std::vector<std::vector<WICColor>> palettes;
    std::vector<std::string> blocks;  // disposal, delay, position and local table flag per frame
    std::uint32_t loopCount = 0;
    // The defaulted comparison covers palettes, blocks and loop count, so one EXPECT_EQ compares
    // everything gathered. A new field joins the comparison by itself.
    friend bool operator==(const GifFacts&, const GifFacts&) = default;
};

// Decodes the bytes from scratch and walks the frames, taking the palette and the block values of
// each, then reads the loop count from the container. Input and output go through the same steps,
// so their facts can be compared directly.
GifFacts GifFactsOf(const std::vector<std::uint8_t>& bytes) {
    GifFacts facts;
    const auto factory = wic_support::Factory();
    const auto decoder = wic_support::DecoderOver(factory.get(), bytes);
    UINT count = 0;
    EXPECT_EQ(decoder->GetFrameCount(&count), S_OK);
    for (UINT i = 0; i < count; ++i) {
        const auto frame = wic_support::FrameOf(decoder.get(), i);
        rt::com_ptr<IWICPalette> palette;
        EXPECT_EQ(factory->CreatePalette(palette.put()), S_OK);
        EXPECT_EQ(frame->CopyPalette(palette.get()), S_OK);
        UINT n = 0;
        // The count is asked for first, to size the vector that GetColors then fills.
        EXPECT_EQ(palette->GetColorCount(&n), S_OK);
        std::vector<WICColor> colors(n);
        EXPECT_EQ(palette->GetColors(n, colors.data(), &n), S_OK);
        facts.palettes.push_back(colors);
        rt::com_ptr<IWICMetadataQueryReader> reader;
        EXPECT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
        std::string line;
        for (const char16_t* query : {u"/grctlext/Disposal", u"/grctlext/Delay", u"/imgdesc/Left", u"/imgdesc/Top",
                                      u"/imgdesc/LocalColorTableFlag"}) {
            PROPVARIANT v{};
            EXPECT_EQ(reader->GetMetadataByName(query, &v), S_OK);
            // The queried items come back as different variant types, so vt picks the member: a
            // boolean as 0 or 1, a byte from bVal, and otherwise the 16-bit uiVal. Disposal 2,
            // delay 10, left 4, top 4 and a set table flag give "2 10 4 4 1 ", with a space after
            // the last value too.
            line += std::to_string(v.vt == VT_BOOL ? (v.boolVal != 0) : v.vt == VT_UI1 ? v.bVal : v.uiVal) + " ";
            // Clears the value before the next query uses a new one, since a PROPVARIANT may own
            // memory.
            PropVariantClear(&v);
        }
        facts.blocks.push_back(line);
    }
    facts.loopCount =
        OrvinellComponent::ImageInfoReadWriteCore::GetCustomContainerAnimationInfoRaw(decoder.get()).LoopCount;
    return facts;
}

TEST(ReencodingWriter, AGifKeepsItsFramesPalettesBlocksAndLoop) {
    const auto input = wic_support::FixtureBytes("metawrite_anim.gif");
    const TempFile in(input, ".gif");
    const TempFile out({}, ".gif");
    ImageMetadataReaderWriterInternal writer(in.open(), out.open());
    const auto written = writer.WriteFirstFrameOrContainerMetadata(
        ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"Gif Comment"))}}));
    EXPECT_EQ(Listed(written), std::vector<std::string>{"System.Title"});  // the container took it
    writer.Flush();
    // No GoToNextFrame was called. Flush itself went through the frames that were left and stopped
    // at the last, index 2.
    EXPECT_EQ(writer.GetCurrentFrameIndex(), 2u);
    const auto output = out.bytes();
    const GifFacts facts = GifFactsOf(output);
    EXPECT_EQ(facts, GifFactsOf(input));
    // Equality with the input would also hold if both were misread in the same way, so the loop
    // count and the second frame's block are pinned to known values as well.
    EXPECT_EQ(facts.loopCount, 3u);
    EXPECT_EQ(facts.blocks[1], "2 10 4 4 1 ");
    EXPECT_EQ(DecodedFrames(output), DecodedFrames(input));
    if (HaveTool("identify")) {
        // For each frame ImageMagick prints the delay (%T), the disposal (%D) and the page
        // geometry (%g), which gives a second opinion on the blocks compared above.
        EXPECT_EQ(RunCommand("identify -format '%T %D %g;' '" + out.path() + "'"),
                  RunCommand("identify -format '%T %D %g;' '" + in.path() + "'"));
    }
    if (HaveTool("exiftool")) {
        EXPECT_EQ(out.exif("-Comment"), "Gif Comment\n");
    }
    EXPECT_EQ(in.bytes(), input);
}

TEST(ReencodingWriter, JpegAndHeifTakeTheNewValuesAndKeepTheirBlocks) {
    struct Case {
        const char* fixture;
        const char* extension;
        const char* tags;
        const char* expected;
        // The spaces around the size are part of the search text, so " 48x32 " cannot match inside
        // a longer number such as 148x320.
        const char* size;
    };
    // The tags after the title are not written by the test. They have to come over from the
    // input's own blocks.
    const Case cases[] = {
        {"metawrite_room.jpg", ".jpg", "-XMP-dc:Title -IFD0:Make -IPTC:City", "New Title\nFixture Cam\nOld Town\n",
         " 48x32 "},
        {"metawrite.heic", ".heic", "-XMP-dc:Title -IFD0:Make", "New Title\nHeif Cam\n", " 64x48 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const TempFile in(wic_support::FixtureBytes(c.fixture), c.extension);
        const TempFile out({}, c.extension);
        ImageMetadataReaderWriterInternal writer(in.open(), out.open());
        const auto written = writer.WriteFirstFrameOrContainerMetadata(
            ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"New Title"))}}));
        EXPECT_EQ(Listed(written), std::vector<std::string>{"System.Title"});
        writer.Flush();
        const auto output = out.bytes();
        // The image is compressed anew, so the number of frames is checked here and not the exact
        // pixels.
        EXPECT_EQ(DecodedFrames(output).size(), 1u);
        if (HaveTool("exiftool")) {
            EXPECT_EQ(out.exif(c.tags), c.expected);
        }
        if (HaveTool("identify")) {
            EXPECT_NE(RunCommand("identify '" + out.path() + "' 2>&1").find(c.size), std::string::npos);
        }
    }
}

// Only a BMP frame with alpha asks for the V5 header, which keeps the alpha.
TEST(ReencodingWriter, BmpWithAlphaKeepsItUnderTheV5Header) {
    struct Case {
        const char* fixture;
        std::uint32_t headerSize;
    };
    for (const Case& c : {Case{"bmp_32bit_v5_alpha.bmp", 124}, Case{"bmp_24bit.bmp", 40}}) {
        SCOPED_TRACE(c.fixture);
        const auto input = wic_support::FixtureBytes(c.fixture);
        const TempFile in(input, ".bmp");
        const TempFile out({}, ".bmp");
        ImageMetadataReaderWriterInternal writer(in.open(), out.open());
        // Nothing was written or initialised before this call. Flush alone has to set up the
        // encoder and copy the image.
        writer.Flush();
        const auto output = out.bytes();
        // The header check below reads bytes 14 and 15, so a short or empty output has to end the
        // test first.
        ASSERT_GT(output.size(), 18u);
        // A BMP file header takes 14 bytes, and the next header begins with its own size in
        // little-endian order. The low two bytes are enough here: 124 is stored as 124, 0 and
        // gives 124 | 0 << 8, while the plain header gives 40.
        EXPECT_EQ(output[14] | output[15] << 8, static_cast<int>(c.headerSize));
        EXPECT_EQ(DecodedFrames(output), DecodedFrames(input));
    }
}

TEST(ReencodingWriter, APngKeepsItsProfile) {
    const auto input = wic_support::FixtureBytes("png_meta_icc.png");
    const TempFile in(input, ".png");
    const TempFile out({}, ".png");
    ImageMetadataReaderWriterInternal writer(in.open(), out.open());
    writer.Flush();
    const auto factory = wic_support::Factory();
    // Returns the bytes of the last embedded color context of the first frame, or an empty vector
    // when there is none. Using it for input and output keeps the choice of context the same on
    // both sides.
    auto profileOf = [&](const std::vector<std::uint8_t>& bytes) {
        const auto decoder = wic_support::DecoderOver(factory.get(), bytes);
        const auto contexts = OrvinellComponent::ImageInfoReadWriteCore::GetFrameColorContexts(
            factory.get(), wic_support::FrameOf(decoder.get()).get());
        const auto last = ImageMetadataReaderWriterInternal::GetLastEmbeddedBytesColorContext(contexts);
        std::vector<std::uint8_t> icc;
        if (last) {
            const auto b = OrvinellComponent::ImageInfoReadWriteCore::GetColorContextBytes(last.get());
            icc.assign(b.begin(), b.end());
        }
        return icc;
    };
    const auto profile = profileOf(input);
    // Without a profile in the fixture, the next comparison could pass on two empty vectors.
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(profileOf(out.bytes()), profile);
    EXPECT_EQ(DecodedFrames(out.bytes()), DecodedFrames(input));
    if (HaveTool("exiftool")) {
        EXPECT_EQ(out.exif("-ICC_Profile:ProfileDescription"), in.exif("-ICC_Profile:ProfileDescription"));
    }
}

TEST(ReencodingWriter, ContainersWithoutAnEncoderFailAsWicDoes) {
    for (const char* fixture : {"meta_photo.webp", "ico_multi.ico", "set2/dng_linear.dng"}) {
        const TempFile in(wic_support::FixtureBytes(fixture), ".bin");
        const TempFile out({}, ".bin");
        ImageMetadataReaderWriterInternal writer(in.open(), out.open());
        // These containers have no encoder to write them with, which shows when the writer is
        // initialised, before any metadata is involved.
        EXPECT_EQ(CodeOf([&] { writer.InitializeReaderWriter(); }), WINCODEC_ERR_COMPONENTNOTFOUND) << fixture;
        EXPECT_EQ(CodeOf([&] { writer.Flush(); }), E_NOTIMPL) << fixture;  // the failure is final
    }
}

TEST(ReencodingWriter, AFailingOutputLeavesTheInputAndReportsTheFailure) {
    const auto input = wic_support::FixtureBytes("metawrite_room.jpg");
    const TempFile in(input, ".jpg");
    const TempFile out({}, ".jpg");
    ImageMetadataReaderWriterInternal writer(in.open(), out.open(0));  // writes are refused
    // All four names are accepted although the output refuses writes; the test expects the failure
    // from the flush.
    EXPECT_EQ(Listed(writer.WriteFirstFrameOrContainerMetadata(NewValues())).size(), 4u);
    EXPECT_LT(CodeOf([&] { writer.Flush(); }), 0);
    EXPECT_EQ(in.bytes(), input);
}

TEST(ReencodingWriter, StateRules) {
    const TempFile in(wic_support::FixtureBytes("metawrite_anim.gif"), ".gif");
    const TempFile out({}, ".gif");
    ImageMetadataReaderWriterInternal noOutput(in.open(), nullptr);
    // A null output does not use the writer up: the second call gives the same code and message. A
    // failed encoder setup differs, since later calls then answer E_NOTIMPL.
    for (int i = 0; i < 2; ++i) {  // refused anew each time
        const Failure f = FailureOf([&] { noOutput.InitializeReaderWriter(); });
        EXPECT_EQ(f.code, E_ILLEGAL_METHOD_CALL);
        EXPECT_EQ(f.message, u"The stream must be non-null.");
    }

    ImageMetadataReaderWriterInternal writer(in.open(), out.open());
    EXPECT_TRUE(writer.GoToNextFrame());
    const Failure late = FailureOf([&] { (void)writer.WriteFirstFrameOrContainerMetadata(NewValues()); });
    EXPECT_EQ(late.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(late.message, u"First frame already committed.");
    // The list is empty and the call is still refused, so the frame index is checked before the
    // input.
    EXPECT_EQ(CodeOf([&] { (void)writer.RemoveFirstFrameOrContainerMetadata(NameVector({})); }), E_ILLEGAL_METHOD_CALL);
    EXPECT_TRUE(writer.GoToNextFrame());
    EXPECT_FALSE(writer.GoToNextFrame());
    // Once GoToNextFrame has answered false there is no frame left to edit, so another move and a
    // frame write both give E_NOTIMPL. Flush is still accepted at this point, as the next test
    // shows.
    EXPECT_EQ(CodeOf([&] { writer.GoToNextFrame(); }), E_NOTIMPL);
    EXPECT_EQ(CodeOf([&] { writer.WriteFrameMetadata(NewValues(), NewNameList()); }), E_NOTIMPL);
}

TEST(ReencodingWriter, FlushAfterTheLastFrameCompletesTheImage) {
    const TempFile in(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    const TempFile out({}, ".jpg");
    ImageMetadataReaderWriterInternal writer(in.open(), out.open());
    // The move finishes the single frame and answers false. The flush that follows has no frame
    // left to carry over and completes the file.
    EXPECT_FALSE(writer.GoToNextFrame());
    writer.Flush();
    const auto frames = DecodedFrames(out.bytes());  // re-encoded, so near the input's pixels only
    ASSERT_EQ(frames.size(), 1u);
    // A decoded frame holds one element per pixel, so 48 by 32 gives 1536.
    EXPECT_EQ(frames[0].size(), 48u * 32u);
    EXPECT_EQ(CodeOf([&] { writer.Flush(); }), E_NOTIMPL);  // committed once
}

TEST(MetadataWriterClasses, EmptyInputsAndTheFrameIndexAnswerAtOnce) {
    const TempFile in(wic_support::FixtureBytes("metawrite_anim.gif"), ".gif");
    const auto writer = ImageMetadataReaderWriter::Create(in.open(), nullptr);  // never initialised here
    // An empty input is answered before the output stream is looked at. The operation is already
    // complete when it is returned, with an empty list and no error, even though the output is
    // null.
    const auto empty = writer.WriteFirstFrameOrContainerMetadataAndFlushAsync(ValuesOf({}));
    EXPECT_EQ(empty.Status(), Windows::Foundation::AsyncStatus::Completed);
    EXPECT_EQ(empty.GetResults().Size(), 0u);
    const auto index = writer.GetCurrentFrameIndexAsync();
    EXPECT_EQ(index.Status(), Windows::Foundation::AsyncStatus::Completed);
    EXPECT_EQ(index.GetResults(), 0u);
    // With real values the same writer does reach the check of the output stream, and the failure
    // comes out of the awaited operation.
    const Failure f = FailureOf([&] { AwaitResult(writer.WriteFrameMetadataAsync(NewValues())); });
    EXPECT_EQ(f.message, u"The stream must be non-null.");

    const auto inPlace = ImageMetadataReaderInPlaceWriter::Create(in.open());
    EXPECT_EQ(AwaitResult(inPlace.GoToNextFrameAsync()), true);
    EXPECT_EQ(AwaitResult(inPlace.GetCurrentFrameIndexAsync()), 1u);
    // The writer stands at index 1, where the internal class refuses container edits even for an
    // empty input. The public operation answers the empty list first, so it completes instead of
    // failing.
    EXPECT_EQ(inPlace.RemoveContainerMetadataAsync(NameVector({})).Status(),
              Windows::Foundation::AsyncStatus::Completed);
}

}  // namespace
