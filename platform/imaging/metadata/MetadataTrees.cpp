#include "platform/imaging/metadata/MetadataTrees.h"

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/TiffDirectory.h"

namespace imaging::metadata {
namespace {

using codecs::CodecKind;

BlockPtr block(const rt::guid& format, std::u16string name) { return std::make_shared<MetadataBlock>(format, std::move(name)); }

BlockPtr root() { return block(GUID_MetadataFormatUnknown, u""); }

}  // namespace

void addPngFrameBlocks(MetadataBlock& root, const codecs::FrameFacts& frame, const codecs::PngFacts& png) {
    if (png.srgbIntent) {
        auto srgb = block(GUID_MetadataFormatChunksRGB, u"sRGB");
        srgb->add(u"RenderingIntent", PropValue::ui1(*png.srgbIntent));
        root.addBlock(srgb);
    }
    if (!frame.metadata.icc.empty()) {
        auto iccp = block(GUID_MetadataFormatChunkiCCP, u"iCCP");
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
        static constexpr std::u16string_view kNames[8] = {u"WhitePointX", u"WhitePointY", u"RedX",  u"RedY",
                                                          u"GreenX",      u"GreenY",      u"BlueX", u"BlueY"};
        auto chrm = block(GUID_MetadataFormatChunkcHRM, u"cHRM");
        for (int i = 0; i < 8; ++i) chrm->add(kNames[i], PropValue::ui4((*png.chromaticities)[i]));
        root.addBlock(chrm);
    }
}

void addWebpContainerBlocks(MetadataBlock& root, const codecs::WebpContainerFacts& webp) {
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

BlockPtr containerTree(const codecs::ContainerFacts& container) {
    if (const auto* gif = std::get_if<codecs::GifContainerFacts>(&container.details)) {
        auto tree = root();
        addGifContainerBlocks(*tree, *gif);
        return tree;
    }
    if (const auto* webp = std::get_if<codecs::WebpContainerFacts>(&container.details)) {
        auto tree = root();
        addWebpContainerBlocks(*tree, *webp);
        return tree;
    }
    return nullptr;
}

BlockPtr frameTree(const codecs::ContainerFacts& container, const codecs::FrameFacts& frame) {
    if (container.codec == CodecKind::Bmp || container.codec == CodecKind::Ico || container.codec == CodecKind::Dds)
        return nullptr;
    auto tree = root();
    const auto& exif = frame.metadata.exif;
    if (const auto* gif = std::get_if<codecs::GifFrameFacts>(&frame.details)) {
        addGifFrameBlocks(*tree, *gif);
    } else if (const auto* png = std::get_if<codecs::PngFacts>(&frame.details)) {
        addPngFrameBlocks(*tree, frame, *png);
    } else if (container.codec == CodecKind::Jpeg) {
        // EXIF sits in the APP1 segment: "/app1/ifd/...", with IFD1 as "/app1/thumb".
        if (!exif.empty()) {
            auto app1 = block(GUID_MetadataFormatApp1, u"app1");
            addTiffBlocks(*app1, exif, true);
            tree->addBlock(app1);
        }
        return tree;
    } else if (const auto* tiff = std::get_if<codecs::TiffFacts>(&frame.details)) {
        // A TIFF page's own directory is its "/ifd", EXIF and GPS below it.
        if (tiff->directory) addTiffBlocks(*tree, *tiff->directory, false);
        return tree;
    } else if (const auto* webp = std::get_if<codecs::WebpFrameFacts>(&frame.details)) {
        const auto* facts = std::get_if<codecs::WebpContainerFacts>(&container.details);
        if (facts && facts->animated) addWebpFrameBlocks(*tree, *webp);
    }
    // Elsewhere the IFDs of EXIF sit at the top: "/ifd/...".
    if (!exif.empty()) addTiffBlocks(*tree, exif, false);
    return tree;
}

}  // namespace imaging::metadata
