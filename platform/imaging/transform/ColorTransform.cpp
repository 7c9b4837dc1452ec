/*
 * Converts the pixels of a source from one colour context to another, a band of rows at a time.
 * Initialize settles the route: equal contexts on a source that is not CMYK need just a
 * RowConverter, and otherwise an lcms2 transform is built from the two profiles. copy then reads
 * source rows and sends each through whichever route was set up. On the lcms2 route convertRow
 * unpacks to straight RGBA, applies the transform and packs the target format, working in scratch
 * buffers held by the object.
 */
#include "platform/imaging/transform/ColorTransform.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/transform/FormatConverter.h"
#include "platform/imaging/transform/Transfer.h"

#include <lcms2.h>

namespace imaging::transform {
namespace {

// Pixels per lcms2 call and the length of m_in and m_out. As a multiple of 8 it makes each chunk
// start on a whole byte even at 1 bit per pixel.
constexpr std::uint32_t kChunk = 256;

cmsUInt32Number rgbaType(Depth depth) {
    switch (depth) {
    case Depth::U8: return TYPE_RGBA_8;
    case Depth::U16: return TYPE_RGBA_16;
    case Depth::F32: break;
    }
    return TYPE_RGBA_FLT;
}

// CMYK pixels are read by lcms2 as they are stored (0 = no ink).
cmsUInt32Number cmykType(PixelFormatId id) {
    switch (id) {
    case PixelFormatId::CMYK32: return TYPE_CMYK_8;
    case PixelFormatId::CMYKA40: return TYPE_CMYKA_8;
    case PixelFormatId::CMYK64: return TYPE_CMYK_16;
    default: break;
    }
    // The remaining case is four 16-bit inks followed by one extra 16-bit channel for alpha.
    return COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2);
}

// Serves both directions, since the caller passes the curve; alpha is left alone because it is not
// a light value.
void encodeFloatRow(PxF* row, std::uint32_t count, float (*curve)(float)) {
    for (std::uint32_t i = 0; i < count; ++i) row[i] = {curve(row[i].r), curve(row[i].g), curve(row[i].b), row[i].a};
}

}  // namespace

ColorTransform::~ColorTransform() {
    if (m_transform) cmsDeleteTransform(m_transform);
}

HRESULT ColorTransform::Initialize(IWICBitmapSource* source, IWICColorContext* sourceContext,
                                   IWICColorContext* destinationContext, REFWICPixelFormatGUID destinationFormat) noexcept {
    std::lock_guard lock(m_lock);
    if (!sourceContext || !destinationContext) return E_INVALIDARG;
    UINT width = 0, height = 0;
    const PixelFormatFacts* from = nullptr;
    HRESULT hr = readSource(source, width, height, from);
    if (hr < 0) return hr;
    const PixelFormatFacts* to = FindPixelFormat(destinationFormat);
    // The target must be a direct format with a pack kernel, as convertRow ends by packing RGBA.
    if (!to || to->colorModel == ColorModel::Indexed || to->isCmyk() || !RowFormatOf(to->id).pack)
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    ContextKey sourceKey, destinationKey;
    if ((hr = ReadContext(sourceContext, sourceKey)) < 0) return hr;
    if ((hr = ReadContext(destinationContext, destinationKey)) < 0) return hr;
    return rt::impl::boundary([&] {
        if (from->colorModel == ColorModel::Indexed) m_palette = ReadSourcePalette(source);
        m_paletteRgba = PaletteToRgba(m_palette);
        // A CMYK source takes the lcms2 route even when the keys match: with one EXIF number on
        // both sides, the input still opens as the CMYK default and the output as an RGB profile.
        if (sourceKey == destinationKey && !from->isCmyk()) {
            m_direct = std::make_unique<RowConverter>(from->id, to->id, m_palette);
        } else {
            // The profiles are needed only to create the transform, which goes on working after
            // they are closed at the end of this block.
            const Profile input = OpenProfile(sourceKey, from->isCmyk() ? ColorModel::Cmyk : ColorModel::Rgb);
            const Profile output = OpenProfile(destinationKey, ColorModel::Rgb);
            if (!input || !output) rt::throw_hresult(WINCODEC_ERR_BADIMAGE);
            const Depth inDepth = RowFormatOf(from->id).depth, outDepth = RowFormatOf(to->id).depth;
            const cmsUInt32Number inType = from->isCmyk() ? cmykType(from->id) : rgbaType(inDepth);
            m_transform = cmsCreateTransform(input.get(), inType, output.get(), rgbaType(outDepth), INTENT_PERCEPTUAL,
                                             cmsFLAGS_COPY_ALPHA);
            if (!m_transform) rt::throw_hresult(WINCODEC_ERR_BADIMAGE);
            // Only float pixels can need the curve. lcms2 expects values encoded as the profile
            // describes, while the float pixels are linear.
            m_encodeIn = !from->isCmyk() && inDepth == Depth::F32 && !HasLinearTransfer(input);
            m_decodeOut = outDepth == Depth::F32 && !HasLinearTransfer(output);
            m_in.resize(kChunk);
            m_out.resize(kChunk);
        }
        m_sourceFormat = from;
        commit(source, width, height, *to);
    });
}

// A row of 600 pixels runs as chunks of 256, 256 and 88; at 24 bits per pixel the second starts
// 768 bytes in.
void ColorTransform::convertRow(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) {
    const RowFormat& s = RowFormatOf(m_sourceFormat->id);
    const RowFormat& t = RowFormatOf(m_format->id);
    const PaletteView view{m_paletteRgba.data(), static_cast<std::uint32_t>(m_paletteRgba.size())};
    const std::uint32_t bits = m_sourceFormat->bitsPerPixel;
    for (std::uint32_t done = 0; done < count; done += kChunk) {
        const std::uint32_t n = std::min(kChunk, count - done);
        const std::uint8_t* in = src + std::size_t{done} * bits / 8;
        // Straight alpha throughout: profiles apply to colour, not to colour times alpha.
        const void* lcmsInput = in;
        if (!m_sourceFormat->isCmyk()) {
            s.unpack(in, n, m_in.data(), view);
            // Division by alpha must come before the curve, which is not linear and would give
            // other colours on premultiplied values.
            if (s.premultiplied) Unpremultiply(s.depth, m_in.data(), n);
            if (m_encodeIn) encodeFloatRow(m_in.data(), n, LinearToSrgb);
            lcmsInput = m_in.data();
        }
        // Sources without alpha leave the output's alpha as prefilled here: opaque.
        const PxF opaque{1, 1, 1, 1};
        std::fill(m_out.begin(), m_out.begin() + n, opaque);
        // Converts the prefill in place to the target depth, because lcms2 writes m_out in that
        // layout and not as floats.
        ConvertDepth(Depth::F32, m_out.data(), t.depth, m_out.data(), n);
        cmsDoTransform(m_transform, lcmsInput, m_out.data(), n);
        // On the way out the order is reversed: back to linear light first, then multiplied by
        // alpha.
        if (m_decodeOut) encodeFloatRow(m_out.data(), n, SrgbToLinear);
        if (t.premultiplied) Premultiply(t.depth, m_out.data(), n);
        t.pack(m_out.data(), n, dst + std::size_t{done} * m_format->bitsPerPixel / 8);
    }
}

HRESULT ColorTransform::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    const std::uint64_t sourceRowBytes = (std::uint64_t(rect.Width) * m_sourceFormat->bitsPerPixel + 7) / 8;
    // Bounds the memory for source rows: the image is never read as a whole unless it fits in one
    // band.
    const INT band = BandRows(sourceRowBytes, rect.Height);
    for (INT y = 0; y < rect.Height; y += band) {
        const INT rows = std::min(band, rect.Height - y);
        UINT sourceStride = 0;
        const HRESULT hr =
            ReadSourceRows(m_source.get(), *m_sourceFormat, rect.X, rect.Width, rect.Y + y, rows, m_band, sourceStride);
        if (hr < 0) return hr;
        for (INT row = 0; row < rows; ++row) {
            const std::uint8_t* in = m_band.data() + std::size_t{sourceStride} * row;
            BYTE* out = buffer + std::size_t{stride} * (y + row);
            if (m_direct) m_direct->Convert(in, static_cast<std::uint32_t>(rect.Width), out);
            else convertRow(in, static_cast<std::uint32_t>(rect.Width), out);
        }
    }
    return S_OK;
}

}  // namespace imaging::transform
