/*
 * Builds the metadata trees that queries walk, from the facts a codec gathered about a container
 * and its frames. containerTree and frameTree are the entry points: each makes an unnamed root and
 * hangs named blocks under it through the add functions, choosing by the type held in the details
 * variant. A null result means there is no tree at all, while an empty root means a tree that
 * happens to hold nothing. For frames, the container's row also decides the shape, that is, where
 * Exif data goes and which steps run. Blocks are appended in call order, so that order is what
 * enumeration later shows.
 */
#include "platform/imaging/metadata/MetadataTrees.h"

#include "platform/imaging/codecs/Containers.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/runtime/hstring.h"

namespace imaging::metadata {
namespace {

using codecs::FrameMetadata;

BlockPtr block(const rt::guid& format, std::u16string name) {
    return std::make_shared<MetadataBlock>(format, std::move(name));
}

// Holds the top-level blocks and is none itself, hence the unknown format and empty name.
BlockPtr root() { return block(GUID_MetadataFormatUnknown, u""); }

}  // namespace

// An empty packet, or one that parseXmp gives nothing for, leaves the parent unchanged, so callers
// need not check first.
void addXmpBlock(MetadataBlock& parent, std::span<const std::uint8_t> packet, PropValue id) {
    if (!packet.empty())
        if (auto xmp = parseXmp(packet)) parent.addBlock(xmp, std::move(id));
}

void addJpegBlocks(MetadataBlock& root, const codecs::FrameFacts& frame, const codecs::JpegFacts& jpeg) {
    if (jpeg.jfif) {
        auto app0 = block(GUID_MetadataFormatApp0, u"app0");
        // Major version in the high byte, minor in the low one: 1.02 becomes 1 << 8 | 2, which is
        // 0x0102 or 258.
        app0->add(u"Version", PropValue::ui2(static_cast<std::uint16_t>(jpeg.jfifMajor << 8 | jpeg.jfifMinor)));
        app0->add(u"Units", PropValue::ui1(jpeg.densityUnit));
        app0->add(u"DpiX", PropValue::ui2(jpeg.xDensity));
        app0->add(u"DpiY", PropValue::ui2(jpeg.yDensity));
        root.addBlock(app0);
    }
    // JPEG keeps its directories one level down, inside app1, where frameTree puts those of other
    // containers straight under the root.
    if (!frame.metadata.exif.empty()) {
        auto app1 = block(GUID_MetadataFormatApp1, u"app1");
        addTiffBlocks(*app1, frame.metadata.exif, true);
        root.addBlock(app1);
    }
    addXmpBlock(root, frame.metadata.xmp);
    if (!frame.metadata.irb.empty())
        if (auto irb = parseIrb(frame.metadata.irb)) {
            // Made only once the resource data has parsed, so bad data leaves no empty app13
            // behind.
            auto app13 = block(GUID_MetadataFormatApp13, u"app13");
            app13->addBlock(irb);
            root.addBlock(app13);
        }
    // One block per comment, all named com, so several comments become siblings told apart by
    // their order.
    for (const std::string& text : jpeg.comments) {
        auto com = block(GUID_MetadataFormatJpegComment, u"com");
        com->add(u"TextEntry", PropValue::ansi(text));
        root.addBlock(com);
    }
}

void addPngTextBlocks(MetadataBlock& root, const codecs::PngFacts& png) {
    for (const codecs::PngFacts::Text& t : png.texts) {
        if (t.chunk == 'i') {
            auto itxt = block(GUID_MetadataFormatChunkiTXt, u"iTXt");
            itxt->add(u"Keyword", PropValue::ansi(t.keyword));
            itxt->add(u"LanguageTag", PropValue::ansi(t.language));
            // The translated keyword and the text are UTF-8 in this chunk and are widened to
            // UTF-16; keyword and language tag stay narrow strings.
            itxt->add(u"TranslatedKeyword", PropValue::wide(rt::utf8_to_utf16(t.translatedKeyword)));
            itxt->add(u"TextEntry", PropValue::wide(rt::utf8_to_utf16(t.text)));
            root.addBlock(itxt);
        } else {
            // zTXt reads as tEXt does once inflated; its block keeps its own name.
            auto text = block(GUID_MetadataFormatChunktEXt, t.chunk == 'z' ? u"zTXt" : u"tEXt");
            // The keyword itself is the item's id, unlike iTXt with its fixed item names: keyword
            // Author with text Ann gives one item, id Author, value Ann.
            text->add(PropValue::ansi(t.keyword), PropValue::ansi(t.text));
            root.addBlock(text);
        }
    }
    if (png.time) {
        const auto& t = *png.time;
        auto time = block(GUID_MetadataFormatChunktIME, u"tIME");
        time->add(u"Year", PropValue::ui2(t[0]));
        static constexpr std::u16string_view kNames[5] = {u"Month", u"Day", u"Hour", u"Minute", u"Second"};
        // t[0] was the year, so the names are shifted by one against the array: i = 0 stores t[1]
        // as Month and i = 4 stores t[5] as Second. These five fit a byte, the year needs two.
        for (int i = 0; i < 5; ++i)
            time->add(kNames[i], PropValue::ui1(static_cast<std::uint8_t>(t[std::size_t(i) + 1])));
        root.addBlock(time);
    }
}

void addPngFrameBlocks(MetadataBlock& root, const codecs::FrameFacts& frame, const codecs::PngFacts& png) {
    // Tests presence, not value: an intent of 0 is valid and still gets its block. Gamma below
    // works the same way.
    if (png.srgbIntent) {
        auto srgb = block(GUID_MetadataFormatChunksRGB, u"sRGB");
        srgb->add(u"RenderingIntent", PropValue::ui1(*png.srgbIntent));
        root.addBlock(srgb);
    }
    if (!frame.metadata.icc.empty()) {
        auto iccp = block(GUID_MetadataFormatChunkiCCP, u"iCCP");
        // The two items come from different places: the name from the PNG facts, the bytes from
        // the frame's common metadata. The bytes decide whether the block exists.
        iccp->add(u"ProfileName", PropValue::ansi(png.iccName));
        iccp->add(u"ProfileData", PropValue::bytes(frame.metadata.icc));
        root.addBlock(iccp);
    }
    if (png.gamma) {
        auto gama = block(GUID_MetadataFormatChunkgAMA, u"gAMA");
        gama->add(u"ImageGamma", PropValue::ui4(*png.gamma));
        root.addBlock(gama);
    }
    if (png.chromaticities) {
        // The order must match the chromaticities array, x before y for white, red, green and
        // blue, because names and values are paired by index alone.
        static constexpr std::u16string_view kNames[8] = {u"WhitePointX", u"WhitePointY", u"RedX",  u"RedY",
                                                          u"GreenX",      u"GreenY",      u"BlueX", u"BlueY"};
        auto chrm = block(GUID_MetadataFormatChunkcHRM, u"cHRM");
        for (int i = 0; i < 8; ++i) chrm->add(kNames[i], PropValue::ui4((*png.chromaticities)[i]));
        root.addBlock(chrm);
    }
    addPngTextBlocks(root, png);
}

void addWebpContainerBlocks(MetadataBlock& root, const codecs::WebpContainerFacts& webp) {
    // A still image adds nothing here, so its container tree is an empty root, not null.
    if (!webp.animated) return;
    auto anim = block(GUID_MetadataFormatWebpANIM, u"ANIM");
    anim->add(u"LoopCount", PropValue::ui2(webp.loopCount));
    anim->add(u"BackgroundColor", PropValue::ui4(webp.backgroundColor));
    root.addBlock(anim);
}

void addWebpFrameBlocks(MetadataBlock& root, const codecs::WebpFrameFacts& webp) {
    auto anmf = block(GUID_MetadataFormatWebpANMF, u"ANMF");
    anmf->add(u"FrameDuration", PropValue::ui4(webp.duration));
    root.addBlock(anmf);
}

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. An exact parameter
// type beats the generic const auto& overload, which therefore catches just the alternatives not
// listed.
template <typename... F>
struct Overloads : F... {
    using F::operator()...;
};
template <typename... F>
Overloads(F...) -> Overloads<F...>;  // clang still wants the guide C++20 made implicit

// The blocks a container or frame carries of its own, by what its codec told of it.
void addOwnBlocks(MetadataBlock& root, const codecs::ContainerFacts& container, const codecs::FrameFacts& frame) {
    std::visit(Overloads{
                   [&](const codecs::GifFrameFacts& gif) { addGifFrameBlocks(root, gif); },
                   [&](const codecs::PngFacts& png) { addPngFrameBlocks(root, frame, png); },
                   [&](const codecs::WebpFrameFacts& webp) {
                       // The frame's facts alone do not tell whether it belongs to an animation,
                       // so the container is asked; a still WebP gets no ANMF block.
                       const auto* facts = std::get_if<codecs::WebpContainerFacts>(&container.details);
                       if (facts && facts->animated) addWebpFrameBlocks(root, webp);
                   },
                   [](const auto&) {},
               },
               frame.details);
}

}  // namespace

BlockPtr containerTree(const codecs::ContainerFacts& container) {
    // std::visit needs the same return type from every overload, so the fallback spells out an
    // empty BlockPtr instead of nullptr.
    return std::visit(Overloads{
                          [](const codecs::GifContainerFacts& gif) {
                              auto tree = root();
                              addGifContainerBlocks(*tree, gif);
                              return tree;
                          },
                          [](const codecs::WebpContainerFacts& webp) {
                              auto tree = root();
                              addWebpContainerBlocks(*tree, webp);
                              return tree;
                          },
                          [](const auto&) { return BlockPtr{}; },
                      },
                      container.details);
}

BlockPtr frameTree(const codecs::ContainerFacts& container, const codecs::FrameFacts& frame) {
    const codecs::ContainerRow* row = codecs::containerOf(container.codec);
    // A codec without a row is treated as the plain Exif shape, so its frames still get a tree.
    const FrameMetadata shape = row ? row->frameMetadata : FrameMetadata::Exif;
    if (shape == FrameMetadata::None) return nullptr;
    auto tree = root();
    const auto& exif = frame.metadata.exif;
    switch (shape) {
        case FrameMetadata::App1Exif:
            // addJpegBlocks already places the Exif and XMP data, so returning here keeps the
            // general steps below from adding them a second time at the root.
            if (const auto* jpeg = std::get_if<codecs::JpegFacts>(&frame.details)) addJpegBlocks(*tree, frame, *jpeg);
            return tree;
        case FrameMetadata::Directory:
            if (const auto* tiff = std::get_if<codecs::TiffFacts>(&frame.details)) {
                // A TIFF frame without a directory still returns its empty tree. Frames in this
                // shape whose details are not TIFF facts break out to the general steps.
                if (tiff->directory) addTiffBlocks(*tree, *tiff->directory, false);
                return tree;
            }
            break;
        case FrameMetadata::None:
        case FrameMetadata::Exif: break;
    }
    // This order matters to the HEIF branch: the Exif directories must be in the tree before it
    // looks for an ifd block, or it would make a second one beside them.
    addOwnBlocks(*tree, container, frame);
    if (!exif.empty()) addTiffBlocks(*tree, exif, false);
    if (std::holds_alternative<codecs::HeifFacts>(frame.details) && !frame.metadata.xmp.empty()) {
        // HEIF's XMP item reads as the IFD's packet ("/ifd/xmp"), where callers address it.
        MetadataBlock* ifd = tree->findBlock(u"ifd", 0);
        // A file can carry XMP without Exif; the ifd is then made just to hold the packet. The
        // tree shares ownership of it, so the raw pointer outlives made.
        if (!ifd) {
            auto made = block(GUID_MetadataFormatIfd, u"ifd");
            tree->addBlock(made);
            ifd = made.get();
        }
        addXmpBlock(*ifd, frame.metadata.xmp, PropValue::ui2(700));
    } else {
        // The packet at the top, where these containers' writers put it ("/xmp").
        addXmpBlock(*tree, frame.metadata.xmp);
    }
    return tree;
}

}  // namespace imaging::metadata
