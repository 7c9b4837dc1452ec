/*
 * Copies the facts the GIF decoder gathered into metadata blocks under a given root. One function
 * covers what belongs to the whole file (logical screen, application extensions, trailing
 * comments), the other what belongs to a single frame (image descriptor, graphic control, its
 * comments). Both append to the root in a fixed sequence and share addComment, which makes a
 * separate block of each comment.
 */
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/MetadataTrees.h"

namespace imaging::metadata {
namespace {

BlockPtr block(const rt::guid& format, std::u16string name) { return std::make_shared<MetadataBlock>(format, std::move(name)); }

void addComment(MetadataBlock& root, const std::string& text) {
    auto comment = block(GUID_MetadataFormatGifComment, u"commentext");
    comment->add(u"TextEntry", PropValue::ansi(text));
    root.addBlock(comment);
}

}  // namespace

void addGifContainerBlocks(MetadataBlock& root, const codecs::GifContainerFacts& gif) {
    const codecs::GifLogicalScreen& s = gif.screen;
    auto screen = block(GUID_MetadataFormatLSD, u"logscrdesc");
    // The version is joined to the fixed prefix, so "89a" gives the six bytes "GIF89a", stored as
    // bytes and not as a string.
    const std::string signature = "GIF" + gif.version;
    screen->add(u"Signature", PropValue::bytes({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()}));
    screen->add(u"Width", PropValue::ui2(s.width));
    screen->add(u"Height", PropValue::ui2(s.height));
    screen->add(u"GlobalColorTableFlag", PropValue::boolean(s.globalColorTableFlag));
    screen->add(u"ColorResolution", PropValue::ui1(s.colorResolution));
    screen->add(u"SortFlag", PropValue::boolean(s.sortFlag));
    screen->add(u"GlobalColorTableSize", PropValue::ui1(s.globalColorTableSize));
    // Stored whatever GlobalColorTableFlag says, so a reader has to check the flag before using
    // the index.
    screen->add(u"BackgroundColorIndex", PropValue::ui1(s.backgroundIndex));
    screen->add(u"PixelAspectRatio", PropValue::ui1(s.pixelAspectRatio));
    root.addBlock(screen);

    // Each extension gets its own block of the same name, in file order, so readers tell several
    // apart by index.
    for (const codecs::GifApplicationExtension& app : gif.applications) {
        auto ext = block(GUID_MetadataFormatAPE, u"appext");
        ext->add(u"Application",
                 PropValue::bytes({reinterpret_cast<const std::uint8_t*>(app.identifier.data()), app.identifier.size()}));
        // The data sub-blocks as stored: each led by its size byte.
        std::vector<std::uint8_t> data;
        for (const auto& sub : app.subBlocks) {
            // The size must fit one byte, which GIF's limit of 255 bytes per sub-block ensures.
            // Sub-blocks of 3 and 2 bytes give 7 bytes of data: 3, the three bytes, 2, the two
            // bytes. No closing zero is added, and an extension without sub-blocks gets empty
            // data.
            data.push_back(static_cast<std::uint8_t>(sub.size()));
            data.insert(data.end(), sub.begin(), sub.end());
        }
        ext->add(u"Data", PropValue::bytes(data));
        root.addBlock(ext);
    }
    for (const std::string& text : gif.trailingComments) addComment(root, text);
}

void addGifFrameBlocks(MetadataBlock& root, const codecs::GifFrameFacts& gif) {
    const codecs::GifImageDescriptor& d = gif.descriptor;
    auto descriptor = block(GUID_MetadataFormatIMD, u"imgdesc");
    descriptor->add(u"Left", PropValue::ui2(d.left));
    descriptor->add(u"Top", PropValue::ui2(d.top));
    descriptor->add(u"Width", PropValue::ui2(d.width));
    descriptor->add(u"Height", PropValue::ui2(d.height));
    descriptor->add(u"LocalColorTableFlag", PropValue::boolean(d.localColorTableFlag));
    descriptor->add(u"InterlaceFlag", PropValue::boolean(d.interlace));
    descriptor->add(u"SortFlag", PropValue::boolean(d.sortFlag));
    descriptor->add(u"LocalColorTableSize", PropValue::ui1(d.localColorTableSize));
    root.addBlock(descriptor);

    // A frame without this extension gets no block at all, which lets a reader tell an absent
    // control from one whose fields are zero.
    if (gif.graphicControl) {
        const codecs::GifGraphicControl& g = *gif.graphicControl;
        auto control = block(GUID_MetadataFormatGCE, u"grctlext");
        control->add(u"Disposal", PropValue::ui1(g.disposal));
        control->add(u"UserInputFlag", PropValue::boolean(g.userInput));
        control->add(u"TransparencyFlag", PropValue::boolean(g.transparencyFlag));
        control->add(u"Delay", PropValue::ui2(g.delay));
        // Added even when TransparencyFlag is false; the index means something only together with
        // that flag.
        control->add(u"TransparentColorIndex", PropValue::ui1(g.transparentIndex));
        root.addBlock(control);
    }
    for (const std::string& text : gif.comments) addComment(root, text);
}

}  // namespace imaging::metadata
