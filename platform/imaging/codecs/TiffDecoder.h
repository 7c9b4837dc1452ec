#pragma once
// TIFF through libtiff: every page a frame, from strips or tiles, contiguous or planar, 1 to 32
// bits per integer sample and half, single or double floats, in the platform's matching layout.
// Pages only libtiff's RGBA reader understands (subsampled YCbCr, Lab, LogLuv) come out as
// 32bppRGBA. Pixels are delivered as stored; the orientation tag is reported, not applied.
// Pages of 8-bit samples also decode straight into 32bppBGRA and 32bppPBGRA.
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/TiffSamples.h"

namespace imaging::codecs {

class TiffSession;

class TiffDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;

private:
    // Rows y to y + rows of a page as stored: planes[p] is the first row of plane p (only [0]
    // when the samples are contiguous), rows planeRow bytes apart.
    using BandRows = std::function<Status(const std::uint8_t* const* planes, std::size_t planeRow, std::uint32_t y,
                                          std::uint32_t rows)>;

    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status readPage(TiffSession& session);
    Status openPage(TiffSession& session, std::uint32_t frame);
    Status readBands(TiffSession& session, const FrameFacts& f, const TiffPlan& plan, std::uint8_t* direct,
                     const BandRows& rows);
    Status readRgba(TiffSession& session, const FrameFacts& f, std::uint8_t* dst, std::size_t stride);
    Status fail(const TiffSession& session, HRESULT corrupt) const;

    std::vector<TiffPlan> m_plans;
};

}  // namespace imaging::codecs
