#pragma once
// What the writer tests share: an encoder writing a temporary file that our decoder, ImageMagick
// and exiftool then read, the input frames of committed fixtures, and the two state records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WicSupport.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "tests/component/ImageMetadataReaderWriters/WriterFiles.h"

namespace export_support {

using namespace OrvinellComponent::ImageEncoding::implementation;

inline std::vector<std::uint8_t> ExportFixture(const char* name) {
    return wic_support::FixtureBytes((std::string("../export/") + name).c_str());
}

// One encoder over a temporary file, with frames added as the test asks.
class EncodedFile {
public:
    EncodedFile(const GUID& container, const std::string& extension)
        : m_file({}, extension), m_stream(m_file.open()), m_factory(wic_support::Factory()) {
        rt::com_ptr<IStream> stream;
        EXPECT_EQ(CreateStreamOverRandomAccessStream(m_stream.abi(), IStream::iid, stream.put_void()), S_OK);
        EXPECT_EQ(m_factory->CreateEncoder(container, nullptr, m_encoder.put()), S_OK);
        EXPECT_EQ(m_encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    }

    // A new frame declared in format (which the encoder may change to its nearest).
    rt::com_ptr<IWICBitmapFrameEncode> NewFrame(WICPixelFormatGUID format) {
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        EXPECT_EQ(m_encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
        EXPECT_EQ(frame->Initialize(nullptr), S_OK);
        EXPECT_EQ(frame->SetPixelFormat(&format), S_OK);
        return frame;
    }

    // Commits the encoder; the file is then complete.
    void Commit() {
        EXPECT_EQ(m_encoder->Commit(), S_OK);
        m_stream.Close();
    }

    IWICImagingFactory* factory() const { return m_factory.get(); }
    const rt::com_ptr<IWICBitmapEncoder>& encoder() const { return m_encoder; }
    const writer_files::TempFile& file() const { return m_file; }
    // ImageMagick's identify over the file, one line a frame.
    std::string Identify(const std::string& format) const {
        return writer_files::RunCommand("identify -format '" + format + "' '" + m_file.path() + "'");
    }

private:
    writer_files::TempFile m_file;
    Windows::Storage::Streams::IRandomAccessStream m_stream;
    rt::com_ptr<IWICImagingFactory> m_factory;
    rt::com_ptr<IWICBitmapEncoder> m_encoder;
};

inline ExportState NewExportState() { return std::make_shared<ImageEncodingInternalState>(); }
inline FrameState NewFrameState() { return std::make_shared<ImageFrameEncodingInternalState>(); }

}  // namespace export_support
