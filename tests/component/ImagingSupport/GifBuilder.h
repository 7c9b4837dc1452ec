#pragma once
// Writes small GIF files in the test: logical screen, palettes, application extensions and frames
// with their graphic-control blocks. Pixel data is coded as LZW literals only.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class GifBuilder {
public:
    // globalPalette: 0xRRGGBB colours, up to 256; empty for no global colour table.
    GifBuilder(std::uint16_t width, std::uint16_t height, std::vector<std::uint32_t> globalPalette = {})
        : m_width(width), m_height(height), m_globalPalette(std::move(globalPalette)) {}

    struct Frame {
        std::uint16_t left = 0, top = 0, width = 0, height = 0;
        std::vector<std::uint8_t> indices;  // width * height palette indices
        std::uint8_t disposal = 0;
        std::uint16_t delay = 0;            // hundredths of a second
        int transparentIndex = -1;
        bool graphicControl = true;
        std::vector<std::uint32_t> localPalette;
    };

    // identifier is 11 bytes ("NETSCAPE2.0"); data is one sub-block's bytes.
    GifBuilder& ApplicationExtension(const std::string& identifier, std::vector<std::uint8_t> data) {
        m_body.insert(m_body.end(), {0x21, 0xFF, 0x0B});
        m_body.insert(m_body.end(), identifier.begin(), identifier.end());
        m_body.push_back(static_cast<std::uint8_t>(data.size()));
        m_body.insert(m_body.end(), data.begin(), data.end());
        m_body.push_back(0);
        return *this;
    }
    GifBuilder& LoopCount(std::uint16_t repeats, const std::string& identifier = "NETSCAPE2.0") {
        return ApplicationExtension(identifier, {1, static_cast<std::uint8_t>(repeats), static_cast<std::uint8_t>(repeats >> 8)});
    }

    GifBuilder& Add(const Frame& frame) {
        if (frame.graphicControl) {
            const std::uint8_t packed = static_cast<std::uint8_t>((frame.disposal & 7) << 2 | (frame.transparentIndex >= 0 ? 1 : 0));
            m_body.insert(m_body.end(), {0x21, 0xF9, 0x04, packed});
            Put16(frame.delay);
            m_body.insert(m_body.end(), {static_cast<std::uint8_t>(frame.transparentIndex >= 0 ? frame.transparentIndex : 0), 0});
        }
        m_body.push_back(0x2C);
        Put16(frame.left);
        Put16(frame.top);
        Put16(frame.width);
        Put16(frame.height);
        m_body.push_back(frame.localPalette.empty() ? 0 : static_cast<std::uint8_t>(0x80 | 7));
        if (!frame.localPalette.empty()) PutPalette(m_body, frame.localPalette);
        PutPixels(frame.indices);
        return *this;
    }

    // A frame of one colour index.
    static Frame Solid(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height, std::uint8_t index,
                       std::uint8_t disposal = 0) {
        Frame frame;
        frame.left = left;
        frame.top = top;
        frame.width = width;
        frame.height = height;
        frame.indices.assign(std::size_t{width} * height, index);
        frame.disposal = disposal;
        return frame;
    }

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
        out.push_back(static_cast<std::uint8_t>(m_width));
        out.push_back(static_cast<std::uint8_t>(m_width >> 8));
        out.push_back(static_cast<std::uint8_t>(m_height));
        out.push_back(static_cast<std::uint8_t>(m_height >> 8));
        out.push_back(m_globalPalette.empty() ? 0x70 : 0xF7);
        out.insert(out.end(), {0, 0});
        if (!m_globalPalette.empty()) PutPalette(out, m_globalPalette);
        out.insert(out.end(), m_body.begin(), m_body.end());
        out.push_back(0x3B);
        return out;
    }

private:
    void Put16(std::uint16_t value) {
        m_body.push_back(static_cast<std::uint8_t>(value));
        m_body.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    // Always a 256-entry table; missing entries are black.
    static void PutPalette(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t c = i < colors.size() ? colors[i] : 0;
            out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        }
    }
    // 9-bit codes: a clear code before every 254 literals keeps the table from growing the width.
    void PutPixels(const std::vector<std::uint8_t>& indices) {
        std::vector<std::uint8_t> codes;
        std::uint32_t bits = 0, count = 0;
        auto emit = [&](std::uint32_t code) {
            bits |= code << count;
            count += 9;
            while (count >= 8) {
                codes.push_back(static_cast<std::uint8_t>(bits));
                bits >>= 8;
                count -= 8;
            }
        };
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (i % 254 == 0) emit(256);
            emit(indices[i]);
        }
        emit(257);
        if (count) codes.push_back(static_cast<std::uint8_t>(bits));
        m_body.push_back(8);
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
            m_body.push_back(static_cast<std::uint8_t>(n));
            m_body.insert(m_body.end(), codes.begin() + static_cast<std::ptrdiff_t>(at), codes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        m_body.push_back(0);
    }

    std::uint16_t m_width, m_height;
    std::vector<std::uint32_t> m_globalPalette;
    std::vector<std::uint8_t> m_body;
};
