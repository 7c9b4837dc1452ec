#pragma once
// TIFF through libtiff: every page a frame, from strips or tiles, contiguous or planar, 1 to 32
// bits per integer sample and half, single or double floats, in the platform's matching layout.
// Pages only libtiff's RGBA reader understands (subsampled YCbCr, Lab, LogLuv) come out as
// 32bppRGBA. Pixels are delivered as stored; the orientation tag is reported, not applied.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/TiffSamples.h"

namespace imaging::codecs {

class TiffSession;

class TiffDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(uint32_t frame, uint8_t* dst, size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status readPage(TiffSession& session);
    Status readStored(TiffSession& session, const FrameFacts& f, const TiffPlan& plan, std::vector<uint8_t>& stored,
                      uint64_t& planeRow);
    Status fail(const TiffSession& session, HRESULT corrupt) const;

    std::vector<TiffPlan> plans_;
};

}  // namespace imaging::codecs
