#include "platform/imaging/metadata/MetadataTrees.h"

#include "platform/imaging/codecs/Containers.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/metadata/MetadataFormats.h"

namespace imaging::metadata {
namespace {

using codecs::FrameMetadata;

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

namespace {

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
                       const auto* facts = std::get_if<codecs::WebpContainerFacts>(&container.details);
                       if (facts && facts->animated) addWebpFrameBlocks(root, webp);
                   },
                   [](const auto&) {},
               },
               frame.details);
}

}  // namespace

BlockPtr containerTree(const codecs::ContainerFacts& container) {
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
    const FrameMetadata shape = row ? row->frameMetadata : FrameMetadata::Exif;
    if (shape == FrameMetadata::None) return nullptr;
    auto tree = root();
    const auto& exif = frame.metadata.exif;
    switch (shape) {
        case FrameMetadata::App1Exif:
            if (!exif.empty()) {
                auto app1 = block(GUID_MetadataFormatApp1, u"app1");
                addTiffBlocks(*app1, exif, true);
                tree->addBlock(app1);
            }
            return tree;
        case FrameMetadata::Directory:
            if (const auto* tiff = std::get_if<codecs::TiffFacts>(&frame.details)) {
                if (tiff->directory) addTiffBlocks(*tree, *tiff->directory, false);
                return tree;
            }
            break;
        case FrameMetadata::None:
        case FrameMetadata::Exif:
            break;
    }
    addOwnBlocks(*tree, container, frame);
    if (!exif.empty()) addTiffBlocks(*tree, exif, false);
    return tree;
}

}  // namespace imaging::metadata
