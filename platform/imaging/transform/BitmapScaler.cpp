#include "platform/imaging/transform/BitmapScaler.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/transform/FormatConverter.h"
#include "platform/imaging/wicapi/IWICBitmapSourceTransform.h"
#include "platform/imaging/wicapi/OutParam.h"

namespace imaging::transform {
namespace {

constexpr std::size_t kAccumulatorPixels = 1 << 18;  // bounds the output rows held at once

const PixelFormatFacts& filteredFormat(const PixelFormatFacts& source) {
    const RowFormat& row = RowFormatOf(source.id);
    if (row.pack) return source;
    switch (row.depth) {
    case Depth::U8: return PixelFormatFactsOf(PixelFormatId::PBGRA32);
    case Depth::U16: return PixelFormatFactsOf(PixelFormatId::PRGBA64);
    case Depth::F32: break;
    }
    return PixelFormatFactsOf(PixelFormatId::PRGBA128Float);
}

float unitOf(Depth depth) { return depth == Depth::U8 ? 255.0f : depth == Depth::U16 ? 65535.0f : 1.0f; }

// Premultiplied floats back to the output format's row: straight alpha when it has it, the
// integer depths rounded and clamped.
void writeWorkingRow(const PxF* in, std::uint32_t count, const PixelFormatFacts& format, std::vector<PxF>& scratch,
                     BYTE* out) {
    const RowFormat& row = RowFormatOf(format.id);
    scratch.assign(in, in + count);
    if (row.hasAlpha && !row.premultiplied) Unpremultiply(Depth::F32, scratch.data(), count);
    if (row.premultiplied)  // cubic ringing can lift colour above alpha, which premultiplied data cannot hold
        for (PxF& p : scratch) {
            const float a = std::clamp(p.a, 0.0f, 1.0f);
            p = {std::min(p.r, a), std::min(p.g, a), std::min(p.b, a), p.a};
        }
    const float unit = unitOf(row.depth);
    // Written so that a NaN fails the test and becomes 0 (std::clamp passes it to an undefined cast).
    auto q = [unit](float v) { return v > 0.0f ? static_cast<std::uint32_t>(std::min(v, 1.0f) * unit + 0.5f) : 0u; };
    if (row.depth == Depth::F32) {
        row.pack(scratch.data(), count, out);
    } else if (row.depth == Depth::U8) {
        std::vector<Px8> narrow(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const PxF& p = scratch[i];
            narrow[i] = {std::uint8_t(q(p.r)), std::uint8_t(q(p.g)), std::uint8_t(q(p.b)), std::uint8_t(q(p.a))};
        }
        row.pack(narrow.data(), count, out);
    } else {
        std::vector<Px16> narrow(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const PxF& p = scratch[i];
            narrow[i] = {std::uint16_t(q(p.r)), std::uint16_t(q(p.g)), std::uint16_t(q(p.b)), std::uint16_t(q(p.a))};
        }
        row.pack(narrow.data(), count, out);
    }
}

// A source's reduced decode at one size and format, read as a bitmap source of its own.
class ReducedSource : public rt::implements<ReducedSource, IWICBitmapSource> {
public:
    ReducedSource(rt::com_ptr<IWICBitmapSourceTransform> transform, rt::com_ptr<IWICBitmapSource> source, UINT width, UINT height,
                  const WICPixelFormatGUID& format)
        : m_transform(std::move(transform)), m_source(std::move(source)), m_width(width), m_height(height), m_format(format) {}

    HRESULT GetSize(UINT* width, UINT* height) noexcept override { return wic::give(width, height, m_width, m_height); }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override { return wic::give(format, m_format); }
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override { return m_source->GetResolution(dpiX, dpiY); }
    HRESULT CopyPalette(IWICPalette* palette) noexcept override { return m_source->CopyPalette(palette); }
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
        return m_transform->CopyPixels(rect, m_width, m_height, &m_format, WICBitmapTransformRotate0, stride, bufferSize, buffer);
    }

private:
    const rt::com_ptr<IWICBitmapSourceTransform> m_transform;
    const rt::com_ptr<IWICBitmapSource> m_source;
    const UINT m_width, m_height;
    WICPixelFormatGUID m_format;
};

// The source's own reduced decode nearest width x height, when it offers one smaller than itself;
// the size and format are then updated to the reduced decode's.
rt::com_ptr<IWICBitmapSource> reducedSource(IWICBitmapSource* source, UINT width, UINT height, UINT& reducedWidth,
                                            UINT& reducedHeight, const PixelFormatFacts*& format) {
    auto transform = rt::com_ptr<IWICBitmapSource>(source).try_as<IWICBitmapSourceTransform>();
    if (!transform) return nullptr;
    UINT w = width, h = height;
    BOOL plain = FALSE;
    if (transform->GetClosestSize(&w, &h) < 0 || w < width || h < height || (w >= reducedWidth && h >= reducedHeight) ||
        transform->DoesSupportTransform(WICBitmapTransformRotate0, &plain) < 0 || !plain)
        return nullptr;
    WICPixelFormatGUID guid = format->guid;
    if (transform->GetClosestPixelFormat(&guid) < 0) return nullptr;
    const PixelFormatFacts* reducedFormat = FindPixelFormat(guid);
    if (!reducedFormat) return nullptr;
    reducedWidth = w;
    reducedHeight = h;
    format = reducedFormat;
    return rt::make_self<ReducedSource>(std::move(transform), rt::com_ptr<IWICBitmapSource>(source), w, h, guid);
}

}  // namespace

HRESULT BitmapScaler::Initialize(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode) noexcept {
    std::lock_guard lock(m_lock);
    if (width == 0 || height == 0 || mode < WICBitmapInterpolationModeNearestNeighbor ||
        mode > WICBitmapInterpolationModeHighQualityCubic)
        return E_INVALIDARG;
    UINT sourceWidth = 0, sourceHeight = 0;
    const PixelFormatFacts* format = nullptr;
    const HRESULT hr = readSource(source, sourceWidth, sourceHeight, format);
    if (hr < 0) return hr;
    if (sourceWidth == 0 || sourceHeight == 0) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        const bool nearest = mode == WICBitmapInterpolationModeNearestNeighbor;
        if (!nearest && format->colorModel == ColorModel::Indexed) m_palette = PaletteToRgba(ReadSourcePalette(source));
        const PixelFormatFacts& output = nearest ? *format : filteredFormat(*format);
        // Nearest neighbour hands on source pixels, which a reduced decode no longer has.
        m_filtered = nearest ? nullptr : reducedSource(source, width, height, sourceWidth, sourceHeight, format);
        if (!m_filtered) m_filtered = rt::com_ptr<IWICBitmapSource>(source);
        m_mode = mode;
        m_sourceFormat = format;
        m_sourceWidth = sourceWidth;
        m_sourceHeight = sourceHeight;
        commit(source, width, height, output);
    });
}

HRESULT BitmapScaler::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    return m_mode == WICBitmapInterpolationModeNearestNeighbor ? copyNearest(rect, stride, buffer)
                                                              : copyFiltered(rect, stride, buffer);
}

HRESULT BitmapScaler::copyNearest(const WICRect& rect, UINT stride, BYTE* buffer) {
    const std::uint32_t bits = m_format->bitsPerPixel;
    const INT x0 = static_cast<INT>(NearestSource(rect.X, m_sourceWidth, m_width));
    const INT x1 = static_cast<INT>(NearestSource(rect.X + rect.Width - 1, m_sourceWidth, m_width));
    INT loaded = -1;
    UINT sourceStride = 0;
    for (INT y = 0; y < rect.Height; ++y) {
        const INT sy = static_cast<INT>(NearestSource(rect.Y + y, m_sourceHeight, m_height));
        if (sy != loaded) {
            const HRESULT hr = ReadSourceRows(m_source.get(), *m_format, x0, x1 - x0 + 1, sy, 1, m_raw, sourceStride);
            if (hr < 0) return hr;
            loaded = sy;
        }
        BYTE* out = buffer + std::size_t{stride} * y;
        if (bits < 8) std::memset(out, 0, (std::size_t(rect.Width) * bits + 7) / 8);
        for (INT x = 0; x < rect.Width; ++x) {
            CopyPixel(m_raw.data(), NearestSource(rect.X + x, m_sourceWidth, m_width) - x0, out, static_cast<std::uint64_t>(x),
                      bits);
        }
    }
    return S_OK;
}

HRESULT BitmapScaler::readWorkingRow(INT x, INT width, INT y, std::vector<PxF>& out) {
    UINT sourceStride = 0;
    const HRESULT hr = ReadSourceRows(m_filtered.get(), *m_sourceFormat, x, width, y, 1, m_raw, sourceStride);
    if (hr < 0) return hr;
    const RowFormat& row = RowFormatOf(m_sourceFormat->id);
    const auto count = static_cast<std::uint32_t>(width);
    out.resize(count);
    std::vector<std::uint8_t> natural(std::size_t{count} * kDepthBytes[static_cast<int>(row.depth)]);
    row.unpack(m_raw.data(), count, natural.data(), {m_palette.data(), static_cast<std::uint32_t>(m_palette.size())});
    const float inverse = 1.0f / unitOf(row.depth);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (row.depth == Depth::U8) {
            const Px8 p = reinterpret_cast<const Px8*>(natural.data())[i];
            out[i] = {p.r * inverse, p.g * inverse, p.b * inverse, p.a * inverse};
        } else if (row.depth == Depth::U16) {
            const Px16 p = reinterpret_cast<const Px16*>(natural.data())[i];
            out[i] = {p.r * inverse, p.g * inverse, p.b * inverse, p.a * inverse};
        } else {
            out[i] = reinterpret_cast<const PxF*>(natural.data())[i];
        }
    }
    if (!row.premultiplied) Premultiply(Depth::F32, out.data(), count);
    return S_OK;
}

HRESULT BitmapScaler::copyFiltered(const WICRect& rect, UINT stride, BYTE* buffer) {
    const AxisWeights columns = ComputeAxisWeights(m_mode, m_sourceWidth, m_width, rect.X, rect.X + rect.Width);
    const AxisWeights rows = ComputeAxisWeights(m_mode, m_sourceHeight, m_height, rect.Y, rect.Y + rect.Height);
    std::uint32_t c0 = m_sourceWidth, c1 = 0;
    for (const auto& run : columns.runs) {
        c0 = std::min(c0, run.first);
        c1 = std::max(c1, run.first + run.count);
    }
    const auto width = static_cast<std::size_t>(rect.Width);
    const INT chunk = static_cast<INT>(std::max<std::size_t>(1, kAccumulatorPixels / width));
    std::vector<PxF> accumulator, source, filtered(width);
    for (INT top = 0; top < rect.Height; top += chunk) {
        const INT count = std::min(chunk, rect.Height - top);
        std::uint32_t r0 = m_sourceHeight, r1 = 0;
        for (INT o = top; o < top + count; ++o) {
            r0 = std::min(r0, rows.runs[o].first);
            r1 = std::max(r1, rows.runs[o].first + rows.runs[o].count);
        }
        accumulator.assign(width * count, PxF{0, 0, 0, 0});
        for (std::uint32_t r = r0; r < r1; ++r) {
            const HRESULT hr = readWorkingRow(static_cast<INT>(c0), static_cast<INT>(c1 - c0), static_cast<INT>(r), source);
            if (hr < 0) return hr;
            for (std::size_t x = 0; x < width; ++x) {
                const auto& run = columns.runs[x];
                PxF sum{0, 0, 0, 0};
                for (std::uint32_t k = 0; k < run.count; ++k) {
                    const float w = columns.weights[run.offset + k];
                    const PxF& p = source[run.first - c0 + k];
                    sum = {sum.r + w * p.r, sum.g + w * p.g, sum.b + w * p.b, sum.a + w * p.a};
                }
                filtered[x] = sum;
            }
            for (INT o = top; o < top + count; ++o) {
                const auto& run = rows.runs[o];
                if (r < run.first || r >= run.first + run.count) continue;
                const float w = rows.weights[run.offset + (r - run.first)];
                PxF* acc = accumulator.data() + width * (o - top);
                for (std::size_t x = 0; x < width; ++x)
                    acc[x] = {acc[x].r + w * filtered[x].r, acc[x].g + w * filtered[x].g, acc[x].b + w * filtered[x].b,
                              acc[x].a + w * filtered[x].a};
            }
        }
        for (INT o = top; o < top + count; ++o)
            writeWorkingRow(accumulator.data() + width * (o - top), static_cast<std::uint32_t>(width), *m_format, m_scratch,
                            buffer + std::size_t{stride} * o);
    }
    return S_OK;
}

}  // namespace imaging::transform
