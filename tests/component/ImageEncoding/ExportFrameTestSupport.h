#pragma once
// One export frame set up by hand for the frame steps: the input decoder and frame, an encoder
// writing into a temporary file that exiftool and ImageMagick read afterwards, its frame, and
// the two state records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WicSupport.h"
#include "WriterFiles.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace export_frame {

namespace Impl = OrvinellComponent::ImageEncoding::implementation;
using OrvinellComponent::ImageEncoding::CustomExportFrameOptions;
using OrvinellComponent::ImageEncoding::CustomExportOptions;

inline CustomExportOptions Options() { return rt::make<Impl::CustomExportOptions>(); }
inline CustomExportFrameOptions FrameOptions() { return rt::make<Impl::CustomExportFrameOptions>(); }

inline std::string ExtensionOf(const GUID& container) {
    if (container == GUID_ContainerFormatJpeg) return ".jpg";
    if (container == GUID_ContainerFormatPng) return ".png";
    if (container == GUID_ContainerFormatGif) return ".gif";
    if (container == GUID_ContainerFormatTiff) return ".tif";
    if (container == GUID_ContainerFormatBmp) return ".bmp";
    if (container == GUID_ContainerFormatWmp) return ".jxr";
    if (container == GUID_ContainerFormatHeif) return ".heic";
    return ".bin";
}

class ExportFrame {
public:
    // Frame index of the fixture into a new file of the output container.
    ExportFrame(const char* fixture, const GUID& output, UINT index = 0)
        : m_file(std::vector<std::uint8_t>{}, ExtensionOf(output)) {
        decoder = wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(fixture));
        if (!decoder) return;
        input = wic_support::FrameOf(decoder.get(), index);
        EXPECT_EQ(decoder->GetContainerFormat(&state->InputContainerFormat), S_OK);
        state->OutputContainerFormat = output;
        state->IsInputGif = state->InputContainerFormat == GUID_ContainerFormatGif;
        state->IsOutputGif = output == GUID_ContainerFormatGif;
        state->CurrentFrameIndex = index;
        const auto stream = m_file.open(1);
        EXPECT_EQ(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, m_stream.put_void()), S_OK);
        EXPECT_EQ(factory->CreateEncoder(output, nullptr, m_encoder.put()), S_OK);
        EXPECT_EQ(m_encoder->Initialize(m_stream.get(), WICBitmapEncoderNoCache), S_OK);
        EXPECT_EQ(m_encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
        EXPECT_EQ(frame->Initialize(nullptr), S_OK);
        WICPixelFormatGUID format{};
        EXPECT_EQ(input->GetPixelFormat(&format), S_OK);
        frameState->InputPixelFormatInfo =
            std::make_shared<OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand>(factory, format);
        frameState->HasInputPixelFormatInfo = true;
    }

    // Writes the pixels (the input frame's by default) as 32bppBGRA, converted by the encoder to its
    // own format where it has to, and commits the frame and the file.
    void Commit(IWICBitmapSource* pixels = nullptr) {
        rt::com_ptr<IWICBitmapSource> source(pixels ? pixels : static_cast<IWICBitmapSource*>(input.get()));
        UINT width = 0, height = 0;
        ASSERT_EQ(source->GetSize(&width, &height), S_OK);
        ASSERT_EQ(frame->SetSize(width, height), S_OK);
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);  // the encoder may answer with its own format
        const auto converted = OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
            factory.get(), source.get(), GUID_WICPixelFormat32bppBGRA);
        ASSERT_EQ(frame->WriteSource(converted.get(), nullptr), S_OK);
        ASSERT_EQ(frame->Commit(), S_OK);
        ASSERT_EQ(m_encoder->Commit(), S_OK);
        m_stream = nullptr;
    }

    // exiftool's -s -s -s answer for the tags of the written file, one line each.
    std::string Exif(const std::string& tags) const { return m_file.exif(tags); }
    std::string Identify(const std::string& format) const {
        return writer_files::RunCommand("identify -format '" + format + "' '" + m_file.path() + "' 2>/dev/null");
    }
    // The resolution in dots per inch, as ImageMagick reads it.
    std::string IdentifyDpi() const {
        return writer_files::RunCommand(
            "identify -units PixelsPerInch -format '%[fx:resolution.x]x%[fx:resolution.y]' '" + m_file.path() +
            "' 2>/dev/null");
    }
    const std::string& Path() const { return m_file.path(); }

    const rt::com_ptr<IWICImagingFactory> factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::com_ptr<IWICBitmapFrameDecode> input;
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    const Impl::ExportState state = std::make_shared<Impl::ImageEncodingInternalState>();
    const Impl::FrameState frameState = std::make_shared<Impl::ImageFrameEncodingInternalState>();

private:
    writer_files::TempFile m_file;
    rt::com_ptr<IStream> m_stream;
    rt::com_ptr<IWICBitmapEncoder> m_encoder;
};

// ImageMagick's -coalesce of the GIF, the frames laid left to right on a 40-pixel pitch.
inline std::vector<std::vector<std::uint32_t>> CoalescedFrames(IWICImagingFactory* factory, const std::string& name) {
    auto strip = wic_support::DecoderOver(factory, wic_support::FixtureBytes((name + "_coalesced.png").c_str()));
    auto reference = OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
        factory, wic_support::FrameOf(strip.get()).get(), GUID_WICPixelFormat32bppPBGRA);
    UINT width = 0, height = 0;
    EXPECT_EQ(reference->GetSize(&width, &height), S_OK);
    const auto pixels = wic_support::PbgraPixels(reference.get());
    std::vector<std::vector<std::uint32_t>> frames(width / 40);
    for (std::uint32_t i = 0; i < frames.size(); ++i)
        for (std::uint32_t row = 0; row < height; ++row) {
            auto begin = pixels.begin() + std::ptrdiff_t{row} * width + 40 * i;
            frames[i].insert(frames[i].end(), begin, begin + 40);
        }
    return frames;
}

inline std::vector<std::uint32_t> PbgraOf(IWICImagingFactory* factory, IWICBitmapSource* source) {
    return wic_support::PbgraPixels(OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
                                        factory, source, GUID_WICPixelFormat32bppPBGRA)
                                        .get());
}

inline bool HaveTools() { return writer_files::HaveTool("exiftool") && writer_files::HaveTool("identify"); }

}  // namespace export_frame
