// The metadata reader and its block tree as an application reaches them: through the library's
// exported factories, over files whose metadata exiftool and ImageMagick wrote
// (tools/fixtures/make_metadata_blocks_fixtures.sh, make_metadata_reading_fixtures.sh).
#include "tests/support/ComponentLibrary.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataItem.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.g.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/vector.h"
#include "platform/runtime/implements.h"
#include "platform/runtime/system_message.h"

namespace {

using namespace OrvinellComponent::ImageMetadataReaderWriters;
using OrvinellComponent::ImageInfoReadWriteCore::ImageContainerFormat;
using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;
using Format = ImageMetadataSubBlockFormat;

auto Names(std::vector<rt::hstring> names) { return rt::single_threaded_vector<rt::hstring>(std::move(names)); }

// The counterpart of AwaitResult for an action, which has no value to return. It blocks until the
// completion handler runs, then calls GetResults so that a failed action throws here instead of
// passing unnoticed. A handler set after completion is still called, which matters for actions
// that finish within the call.
void Await(const Windows::Foundation::IAsyncAction& action) {
    std::promise<void> done;
    action.Completed(
        [&](const Windows::Foundation::IAsyncAction&, Windows::Foundation::AsyncStatus) { done.set_value(); });
    done.get_future().get();
    action.GetResults();
}

class ImageMetadataReaderEntryPoint : public ComponentLibrary {
protected:
    static ImageMetadataReader Over(const char* fixture) {
        return Create(wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)));
    }
    // Accepts a null stream too; the reader reports it from its first operation that needs the
    // image, not from here.
    static ImageMetadataReader Create(const Windows::Storage::Streams::IRandomAccessStream& stream) {
        return Factory(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReader")
            .as<IImageMetadataReaderStatics>()
            .Create(stream);
    }
};

// Puts the type in front of a number, so that an expected "u16 200" fails if the value comes back
// as a 32-bit one. Doubles get the six decimals of std::to_string, hence "f64 10.500000" for 10.5.
std::string TextOf(const rt::IInspectable& object) {
    const auto value = object.try_as<IPropertyValue>();
    // A null and an object that is no property value, such as a nested block, get different texts,
    // so a failed comparison tells them apart.
    if (!value) return object ? "<object>" : "<null>";
    switch (value.Type()) {
        case PropertyType::String: return rt::to_string(value.GetString().view());
        case PropertyType::UInt16: return "u16 " + std::to_string(value.GetUInt16());
        case PropertyType::UInt32: return "u32 " + std::to_string(value.GetUInt32());
        case PropertyType::Double: return "f64 " + std::to_string(value.GetDouble());
        case PropertyType::StringArray: {
            rt::com_array<rt::hstring> items;
            // Items are joined with semicolons in their stored order, so the comparisons check the
            // order as well as the contents.
            value.GetStringArray(items);
            std::string s;
            for (const auto& i : items) s += (s.empty() ? "" : ";") + rt::to_string(i.view());
            return s;
        }
        // A type not handled above appears as its number, which fails the comparison with a
        // readable text instead of throwing.
        default: return "type " + std::to_string(static_cast<int>(value.Type()));
    }
}

// Names whose second walk, the reader's on the thread pool, waits until the test lets it go.
class HeldNames : public rt::implements<HeldNames, Windows::Foundation::Collections::IIterable<rt::hstring>> {
public:
    Windows::Foundation::Collections::IIterator<rt::hstring> First() {
        std::unique_lock lock(m_mutex);
        // The first walk sees the count at 0 and passes at once; later ones wait. The predicate
        // covers a LetGo that comes before the second walk: m_free is then already true and the
        // wait returns without needing a notification.
        if (m_walks++ > 0) m_released.wait(lock, [&] { return m_free; });
        return m_names.First();
    }
    void LetGo() {
        {
            std::lock_guard lock(m_mutex);
            m_free = true;
        }
        // Notifies after the lock is released, so a woken walk does not run straight into a held
        // mutex.
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex like m_free, since the walks come from different threads.
    int m_walks = 0;
    bool m_free = false;
    Windows::Foundation::Collections::IVector<rt::hstring> m_names = Names({u"System.Title"});
};

std::vector<Format> FormatsOf(const Windows::Foundation::Collections::IVector<ImageMetadataSubBlockReader>& blocks) {
    std::vector<Format> formats;
    // Waits for one block after the other, so the formats come out in block order.
    for (std::uint32_t i = 0; i < blocks.Size(); ++i) formats.push_back(AwaitResult(blocks.GetAt(i).GetFormatAsync()));
    return formats;
}

// The item of block whose id reads as id.
ImageMetadataItem ItemWithId(const ImageMetadataSubBlockReader& block, const std::string& id) {
    // Asks for the count first, because a range reaching past the last item is refused rather than
    // shortened.
    const auto items = AwaitResult(block.GetItemsAsync(0, AwaitResult(block.GetItemCountAsync())));
    for (std::uint32_t i = 0; i < items.Size(); ++i)
        if (TextOf(items.GetAt(i).Id()) == id) return items.GetAt(i);
    // A plain failure, since a fatal assertion can't be used in a function that returns a value.
    // The caller then gets a null item.
    ADD_FAILURE() << "no item " << id;
    return nullptr;
}

// The as call throws if the item holds a plain value, so a wrong tree shape fails the test at this
// step.
ImageMetadataSubBlockReader NestedIn(const ImageMetadataSubBlockReader& block, std::uint32_t index) {
    return AwaitResult(block.GetItemAtIndexAsync(index)).Value().as<ImageMetadataSubBlockReader>();
}

TEST_F(ImageMetadataReaderEntryPoint, ReadsByNameFrameFirstThenContainer) {
    const auto jpeg = Over("metaread_blocks.jpg");
    // The names are property-system names, and the reader finds where the file stores them. The
    // keywords, for example, are the same two strings that the block tree test finds in the IPTC
    // block.
    const auto values = AwaitResult(jpeg.ReadFrameOrContainerMetadataAsync(
        Names({u"System.Title", u"System.Photo.CameraManufacturer", u"System.SimpleRating", u"System.Keywords",
               u"System.GPS.LatitudeDecimal", u"System.Author", u"System.Photo.ISOSpeed"}),
        0));
    const std::pair<const char16_t*, std::string> expected[] = {
        {u"System.Title", "Block Title"},
        {u"System.Photo.CameraManufacturer", "Block Cameras"},
        {u"System.SimpleRating", "u32 2"},
        {u"System.Keywords", "iptc-one;iptc-two"},
        {u"System.GPS.LatitudeDecimal", "f64 10.500000"},
        {u"System.Author", "Block Artist"},
        {u"System.Photo.ISOSpeed", "u16 200"},
    };
    for (const auto& [name, text] : expected) {
        // Fatal, because a lookup of a missing key would throw and hide which name was absent.
        ASSERT_TRUE(values.HasKey(name)) << rt::to_string(name);
        EXPECT_EQ(TextOf(values.Lookup(name)), text) << rt::to_string(name);
    }
    // Together with the loop this shows that the map holds the seven requested names and nothing
    // else.
    EXPECT_EQ(values.Size(), std::size(expected));

    // A name the frame lacks comes from the container: the GIF's screen width, past its last frame.
    const auto gif = Over("metaread_local_palette.gif");
    // One name is answered by the container and the other by a frame, so the sizes of the results
    // below show which of the two was read.
    const auto names = Names({u"/logscrdesc/Width", u"/imgdesc/Width"});
    EXPECT_EQ(TextOf(AwaitResult(gif.ReadFrameOrContainerMetadataAsync(names, 7)).Lookup(u"/logscrdesc/Width")),
              "u16 16");
    // A frame index past the end gives an empty map here, where methods such as GetFrameDpiAsync
    // fail with WINCODEC_ERR_FRAMEMISSING.
    EXPECT_EQ(AwaitResult(gif.ReadFrameMetadataAsync(names, 7)).Size(), 0u);
    const auto frameFirst = AwaitResult(gif.ReadFrameOrContainerMetadataAsync(names, 1));
    EXPECT_EQ(TextOf(frameFirst.Lookup(u"/imgdesc/Width")), "u16 16");
    // Frame 1 supplies the image descriptor width and the container the screen width, so both
    // names are present.
    EXPECT_EQ(frameFirst.Size(), 2u);
    // The container by itself knows the screen width but not the frame's descriptor, which leaves
    // one entry.
    EXPECT_EQ(AwaitResult(gif.ReadContainerMetadataAsync(names)).Size(), 1u);
    // A JPEG has no container-level metadata: the container read alone fails, the fallback does not.
    EXPECT_LT(CodeOf([&] { (void)AwaitResult(jpeg.ReadContainerMetadataAsync(Names({u"System.Title"}))); }), 0);
    // A name found nowhere is left out of the map; it is neither an error nor a null entry.
    EXPECT_EQ(AwaitResult(jpeg.ReadFrameOrContainerMetadataAsync(Names({u"System.Nothing"}), 0)).Size(), 0u);
}

TEST_F(ImageMetadataReaderEntryPoint, CommonNamesInEveryContainerAsExiftoolWroteThem) {
    // tools/fixtures/make_metadata_fixtures.sh; a HEIF's XMP title and keywords are nested blocks,
    // so its EXIF description answers for the title and it has no keywords.
    struct Case {
        const char* fixture;
        std::string title, author, keywords;
    };
    const Case cases[] = {
        {"meta_photo.jpg", "Xmp Title", "First Creator;Second Creator", "alpha;beta"},
        {"meta_photo.tif", "Xmp Title", "First Creator;Second Creator", "alpha;beta"},
        {"meta_photo.png", "Png Title", "Png Author", "alpha;beta"},
        {"meta_photo.webp", "Xmp Title", "First Creator;Second Creator", "alpha;beta"},
        {"meta_photo.heic", "Exif Description", "Exif Artist", "<absent>"},
    };
    // The same eight names serve all five containers. The title, author and keywords differ by
    // file and sit in the case table; the other five must read the same everywhere.
    const auto names = Names({u"System.Title", u"System.Author", u"System.Keywords", u"System.SimpleRating",
                              u"System.GPS.LatitudeDecimal", u"System.GPS.LongitudeDecimal",
                              u"System.Photo.CameraManufacturer", u"System.Photo.CameraModel"});
    for (const Case& c : cases) {
        const auto values = AwaitResult(Over(c.fixture).ReadFrameOrContainerMetadataAsync(names, 0));
        // Tests for the key before looking it up, so that an absent value becomes comparable text.
        // The HEIC case relies on this for its keywords.
        const auto text = [&](const char16_t* name) {
            return values.HasKey(name) ? TextOf(values.Lookup(name)) : std::string("<absent>");
        };
        EXPECT_EQ(text(u"System.Title"), c.title) << c.fixture;
        EXPECT_EQ(text(u"System.Author"), c.author) << c.fixture;
        EXPECT_EQ(text(u"System.Keywords"), c.keywords) << c.fixture;
        // The rating must come back as a 32-bit number and the coordinates as signed decimal
        // degrees, whichever container held them.
        EXPECT_EQ(text(u"System.SimpleRating"), "u32 4") << c.fixture;
        EXPECT_EQ(text(u"System.GPS.LatitudeDecimal"), "f64 48.858400") << c.fixture;
        EXPECT_EQ(text(u"System.GPS.LongitudeDecimal"), "f64 2.294500") << c.fixture;
        EXPECT_EQ(text(u"System.Photo.CameraManufacturer"), "Fixture Cameras") << c.fixture;
        EXPECT_EQ(text(u"System.Photo.CameraModel"), "FX-1") << c.fixture;
    }
}

TEST_F(ImageMetadataReaderEntryPoint, FactsOfFramesAndContainers) {
    const auto rotated = Over("metaread_dpi_rotated.jpg");
    Await(rotated.InitializeAsync());
    Await(rotated.InitializeAsync());  // nothing left to do
    EXPECT_EQ(AwaitResult(rotated.GetContainerFormatAsync()), ImageContainerFormat::Jpeg);
    EXPECT_EQ(AwaitResult(rotated.GetFrameCountAsync()), 1u);
    const auto dpi = AwaitResult(rotated.GetFrameDpiAsync(0));
    EXPECT_EQ(dpi.X, 300.0f);
    EXPECT_EQ(dpi.Y, 150.0f);
    // CommonImageMetadata reports this file's orientation as 6, and Rotate270 is the enumeration
    // member with that value. As there, the size checked next stays at the stored 12x8.
    EXPECT_EQ(AwaitResult(rotated.GetFrameOrientationAsync(0)),
              Windows::Storage::FileProperties::PhotoOrientation::Rotate270);
    const auto size = AwaitResult(rotated.GetFrameDimensionsAsync(0));
    EXPECT_EQ(size.Width, 12u);
    EXPECT_EQ(size.Height, 8u);
    // A JPEG has no size at container level, and this is answered with 0x0 rather than with the
    // frame's size or a failure.
    const auto none = AwaitResult(rotated.GetContainerDimensionsAsync());
    EXPECT_EQ(none.Width, 0u);
    EXPECT_EQ(none.Height, 0u);
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(rotated.GetFrameDpiAsync(1)); }), WINCODEC_ERR_FRAMEMISSING);

    // The stored 9 is outside the valid EXIF range of 1 to 8 and is treated as if no orientation
    // were given.
    EXPECT_EQ(AwaitResult(Over("metaread_orientation9.jpg").GetFrameOrientationAsync(0)),
              Windows::Storage::FileProperties::PhotoOrientation::Unspecified);
    const auto gif = Over("metaread_screen.gif");
    const auto screen = AwaitResult(gif.GetContainerDimensionsAsync());
    EXPECT_EQ(screen.Width, 500u);
    EXPECT_EQ(screen.Height, 400u);
    // The frame is narrower than the 500-wide screen, so the two queries can't be mistaken for
    // each other.
    EXPECT_EQ(AwaitResult(gif.GetFrameDimensionsAsync(0)).Width, 100u);
    EXPECT_EQ(AwaitResult(Over("metaread_local_palette.gif").GetFrameCountAsync()), 2u);
}

TEST_F(ImageMetadataReaderEntryPoint, KnownAnswersAndEmptyInputsCompleteInTheCall) {
    using Windows::Foundation::AsyncStatus;
    const auto reader = Over("metaread_blocks.jpg");
    // The status is read straight after the call, without waiting, so a read that went to the
    // thread pool could still be running. This comes before anything has opened the image, so the
    // empty list of names alone has to be enough.
    EXPECT_EQ(reader.ReadFrameOrContainerMetadataAsync(Names({}), 0).Status(), AsyncStatus::Completed);
    // Block 9 does not exist, but a count of 0 is answered before the start is looked at.
    EXPECT_EQ(reader.GetContainerMetadataSubBlockReadersAsync(9, 0).Status(), AsyncStatus::Completed);
    (void)AwaitResult(reader.GetFrameCountAsync());
    (void)AwaitResult(reader.GetContainerFormatAsync());
    (void)AwaitResult(reader.GetFrameMetadataBlockCountAsync(0));
    // This call and the awaited ones around it let the reader and the block learn their answers.
    // The checks below depend on that and must stay after them.
    const auto block = AwaitResult(reader.GetFrameMetadataSubBlockReaderAtIndexAsync(0, 0));
    (void)AwaitResult(block.GetFormatAsync());
    (void)AwaitResult(block.GetItemCountAsync());
    // From here on the answers are known, so the calls have to come back already completed.
    EXPECT_EQ(reader.InitializeAsync().Status(), AsyncStatus::Completed);
    EXPECT_EQ(reader.GetFrameCountAsync().Status(), AsyncStatus::Completed);
    EXPECT_EQ(reader.GetContainerFormatAsync().Status(), AsyncStatus::Completed);
    EXPECT_EQ(reader.GetFrameMetadataBlockCountAsync(0).Status(), AsyncStatus::Completed);
    EXPECT_EQ(block.GetFormatAsync().Status(), AsyncStatus::Completed);
    EXPECT_EQ(block.GetItemCountAsync().Status(), AsyncStatus::Completed);
}

TEST_F(ImageMetadataReaderEntryPoint, BlockTreeOfAJpegWithTypedItems) {
    const auto reader = Over("metaread_blocks.jpg");
    const std::uint32_t n = AwaitResult(reader.GetFrameMetadataBlockCountAsync(0));
    const auto blocks = AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(0, n, 0));
    // The ICC profile is a colour context, not a metadata block.
    const std::vector<Format> expected{Format::App0, Format::App1, Format::XMP, Format::App13, Format::JpegComment};
    EXPECT_EQ(FormatsOf(blocks), expected);
    // The arguments are start, count and frame: three blocks from index 2 are the XMP, App13 and
    // comment blocks, the tail of the expected list.
    EXPECT_EQ(FormatsOf(AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(2, 3, 0))),
              std::vector<Format>(expected.begin() + 2, expected.end()));
    // The block index comes first and the frame index second.
    EXPECT_EQ(AwaitResult(AwaitResult(reader.GetFrameMetadataSubBlockReaderAtIndexAsync(4, 0)).GetFormatAsync()),
              Format::JpegComment);

    // The App1 block holds the image file directory as its first item and the thumbnail directory
    // as its second.
    const auto ifd = NestedIn(blocks.GetAt(1), 0);
    EXPECT_EQ(AwaitResult(ifd.GetFormatAsync()), Format::Ifd);
    // TIFF tag numbers are 16-bit ids, so they are looked up as "u16 271" for the camera maker;
    // 272, below, is the model.
    EXPECT_EQ(TextOf(ItemWithId(ifd, "u16 271").Value()), "Block Cameras");
    // The direct lookup takes a schema and an id. TIFF tags have no schema, hence the null, and
    // the id is boxed as 16 bits like the ids in the directory.
    EXPECT_EQ(TextOf(AwaitResult(ifd.GetValueAsync(nullptr, rt::box_value(std::uint16_t{272})))), "BK-2");
    // An id that the block lacks gives a null value, not a failure.
    EXPECT_FALSE(AwaitResult(ifd.GetValueAsync(nullptr, rt::box_value(std::uint16_t{999}))));
    // 34665 and 34853 are the tags by which a TIFF directory points to its EXIF and GPS
    // directories. Their values come back as nested block readers, not as the raw offsets.
    const auto exif = ItemWithId(ifd, "u16 34665").Value().as<ImageMetadataSubBlockReader>();
    EXPECT_EQ(AwaitResult(exif.GetFormatAsync()), Format::Exif);
    EXPECT_EQ(TextOf(ItemWithId(exif, "u16 34855").Value()), "u16 200");  // ISO
    const auto gps = ItemWithId(ifd, "u16 34853").Value().as<ImageMetadataSubBlockReader>();
    EXPECT_EQ(AwaitResult(gps.GetFormatAsync()), Format::Gps);
    EXPECT_EQ(TextOf(ItemWithId(gps, "u16 1").Value()), "N");
    EXPECT_EQ(AwaitResult(NestedIn(blocks.GetAt(1), 1).GetFormatAsync()), Format::Thumbnail);

    // XMP items are identified by a prefixed name, and their schema is the namespace address; the
    // title's value is a further block with one entry per language.
    const auto title = ItemWithId(blocks.GetAt(2), "dc:title");
    EXPECT_EQ(TextOf(title.Schema()), "http://purl.org/dc/elements/1.1/");
    const auto alternatives = title.Value().as<ImageMetadataSubBlockReader>();
    EXPECT_EQ(AwaitResult(alternatives.GetFormatAsync()), Format::XMPAlt);
    EXPECT_EQ(TextOf(ItemWithId(alternatives, "x-default").Value()), "Block Title");

    // The path to the IPTC data goes down three levels from App13, taking item 0 at each: the
    // resource block, the IPTC resource in it, and the IPTC block itself.
    const auto irb = NestedIn(blocks.GetAt(3), 0);
    EXPECT_EQ(AwaitResult(irb.GetFormatAsync()), Format::IRB);
    const auto resource = NestedIn(irb, 0);
    EXPECT_EQ(AwaitResult(resource.GetFormatAsync()), Format::EightBIMIPTC);
    const auto iptc = NestedIn(resource, 0);
    EXPECT_EQ(AwaitResult(iptc.GetFormatAsync()), Format::IPTC);
    // The two keywords form a single item whose value is a string array.
    EXPECT_EQ(TextOf(ItemWithId(iptc, "Keywords").Value()), "iptc-one;iptc-two");

    // Ranges: an empty one at once, the end exactly, one past it refused.
    EXPECT_EQ(AwaitResult(iptc.GetItemsAsync(5, 0)).Size(), 0u);
    const std::uint32_t items = AwaitResult(iptc.GetItemCountAsync());
    // Starting at 1 with one less than the count ends exactly on the last item, the longest range
    // allowed from there.
    EXPECT_EQ(AwaitResult(iptc.GetItemsAsync(1, items - 1)).Size(), items - 1);
    // Five ways to go one past the end, over items, frame blocks and container blocks. The last
    // one asks for index 0, which is already too far because a JPEG has no container blocks.
    for (const Failure& f :
         {FailureOf([&] { (void)AwaitResult(iptc.GetItemsAsync(1, items)); }),
          FailureOf([&] { (void)AwaitResult(iptc.GetItemAtIndexAsync(items)); }),
          FailureOf([&] { (void)AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(1, n, 0)); }),
          FailureOf([&] { (void)AwaitResult(reader.GetFrameMetadataSubBlockReaderAtIndexAsync(n, 0)); }),
          FailureOf([&] { (void)AwaitResult(reader.GetContainerMetadataSubBlockReaderAtIndexAsync(0)); })}) {
        // Ranges and single indexes share one code and one message, whichever object refuses them.
        EXPECT_EQ(f.code, E_INVALIDARG);
        EXPECT_EQ(f.message, u"Argument out of range.");
    }
    // Counting the container's blocks gives 0, although reading container metadata by name from a
    // JPEG fails.
    EXPECT_EQ(AwaitResult(reader.GetContainerMetadataBlockCountAsync()), 0u);
}

TEST_F(ImageMetadataReaderEntryPoint, ContainerBlocksOfAGif) {
    const auto reader = Over("metaread_local_palette.gif");
    const std::uint32_t n = AwaitResult(reader.GetContainerMetadataBlockCountAsync());
    // At container level a GIF has its logical screen descriptor and an application extension.
    EXPECT_EQ(FormatsOf(AwaitResult(reader.GetContainerMetadataSubBlockReadersAsync(0, n))),
              (std::vector<Format>{Format::LSD, Format::APE}));
    // Start 0, count 2, frame 1: the image descriptor and the graphic control extension belong to
    // the frame, not to the container.
    EXPECT_EQ(FormatsOf(AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(0, 2, 1))),
              (std::vector<Format>{Format::IMD, Format::GCE}));
    const auto screen = AwaitResult(reader.GetContainerMetadataSubBlockReaderAtIndexAsync(0));
    // The same 16 that the name "/logscrdesc/Width" gives in the test of reading by name.
    EXPECT_EQ(TextOf(ItemWithId(screen, "Width").Value()), "u16 16");
}

TEST_F(ImageMetadataReaderEntryPoint, NullStreamAndAFailedOpening) {
    const auto reader = Create(nullptr);
    // Empty inputs answer before anything is opened.
    EXPECT_EQ(AwaitResult(reader.ReadFrameMetadataAsync(Names({}), 0)).Size(), 0u);
    EXPECT_EQ(AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(3, 0, 0)).Size(), 0u);
    // Needs to be the first operation that opens the stream, since the specific code and message
    // are given once.
    const Failure first = FailureOf([&] { Await(reader.InitializeAsync()); });
    EXPECT_EQ(first.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(first.message, u"The stream must be non-null.");
    // The braced list is evaluated from left to right after the first failure, so all five calls
    // meet a reader whose opening has already failed, among them a second InitializeAsync.
    for (const Failure& later : {FailureOf([&] { Await(reader.InitializeAsync()); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetFrameCountAsync()); }), FailureOf([&] {
                                     (void)AwaitResult(reader.ReadFrameMetadataAsync(Names({u"System.Title"}), 0));
                                 }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetContainerMetadataBlockCountAsync()); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetFrameOrientationAsync(0)); })}) {
        EXPECT_EQ(later.code, E_NOTIMPL);
        EXPECT_EQ(later.message, rt::to_hstring(rt::system_message(E_NOTIMPL)));  // none of its own
    }
    // The fallback read gives an empty map even now, while ReadFrameMetadataAsync in the list
    // above fails. An empty result from it therefore does not prove that the image could be
    // opened.
    EXPECT_EQ(AwaitResult(reader.ReadFrameOrContainerMetadataAsync(Names({u"System.Title"}), 0)).Size(), 0u);
    EXPECT_EQ(AwaitResult(reader.GetFrameMetadataSubBlockReadersAsync(0, 0, 0)).Size(), 0u);

    // These bytes do form a valid stream, so the failure comes from WIC, which recognises no
    // format, and its own code reaches the caller.
    const std::vector<std::uint8_t> noImage(64, 0x5a);
    EXPECT_EQ(
        CodeOf([&] { (void)AwaitResult(Create(wic_support::RandomAccessStreamOver(noImage)).GetFrameCountAsync()); }),
        WINCODEC_ERR_COMPONENTNOTFOUND);
}

TEST_F(ImageMetadataReaderEntryPoint, ItemsMadeByTheFactoryAndNoDefaultConstruction) {
    const auto factory = Factory(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataItem");
    const auto schema = rt::box_value(rt::hstring(u"schema"));
    // The arguments are schema, id and value. The factory object serves as an arbitrary value
    // here, and the null shows that an item may go without an id.
    const auto item = factory.as<IImageMetadataItemFactory>().CreateInstance(schema, nullptr, factory);
    // Compares object identity: the item gives back the very box it was made with.
    EXPECT_EQ(item.Schema(), schema);
    EXPECT_FALSE(item.Id());
    EXPECT_EQ(item.Value(), factory);
    // Neither class can be activated without arguments; an item needs its factory method and a
    // reader needs Create.
    for (const char16_t* name : {u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataItem",
                                 u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReader"})
        EXPECT_EQ(CodeOf([&] { (void)Factory(name).ActivateInstance(); }), E_NOTIMPL);
}

TEST_F(ImageMetadataReaderEntryPoint, ACancelledReadFailsCancelled) {
    // Without the held names the read might finish before Cancel is called, and the outcome would
    // depend on timing.
    const auto names = rt::make_self<HeldNames>();
    // The reader is a temporary that ends with this statement, so the running read has to keep
    // alive what it uses.
    const auto read = Over("metaread_blocks.jpg")
                          .ReadFrameOrContainerMetadataAsync(
                              rt::as_projected<Windows::Foundation::Collections::IIterable<rt::hstring>>(names), 0);
    // Cancel comes while the second walk can't yet get past First. LetGo has to follow, or that
    // walk would wait forever and AwaitResult with it.
    read.Cancel();
    names->LetGo();
    // The cancellation shows both ways: waiting fails with the cancelled code, and the status is
    // Canceled, not Error.
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(read); }), HRESULT_ERROR_CANCELLED);
    EXPECT_EQ(read.Status(), Windows::Foundation::AsyncStatus::Canceled);
}

TEST_F(ImageMetadataReaderEntryPoint, AnOperationOutlivesTheReader) {
    // Declared outside the inner block so that the operation remains after the reader, its stream
    // and the fixture's bytes have left scope.
    Windows::Foundation::IAsyncOperation<std::uint32_t> count{nullptr};
    {
        auto reader = Over("metaread_local_palette.gif");
        count = reader.GetFrameCountAsync();
    }
    // The right count, and not a failure, shows that the operation itself holds on to whatever it
    // still needs.
    EXPECT_EQ(AwaitResult(count), 2u);
}

}  // namespace
