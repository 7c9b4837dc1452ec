// Identifiers of parameterised interface instances: a name-based (version 5) UUID over the
// instance's type signature, in the namespace the platform defines for them.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/runtime/projection.h"

namespace rt {
namespace {

// Computes SHA-1: a copy of the message is padded to whole 64-byte blocks, and each block is mixed
// into the five running words of h. Bytes are joined and split with shifts, so the digest does not
// depend on the host's byte order.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> data = message;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    // The padding is a 0x80 byte, zeros up to 56 modulo 64, then the 8-byte bit count, high byte
    // first. A 55-byte message fits one block this way; 56 bytes need a second.
    data.push_back(0x80);
    while (data.size() % 64 != 56) data.push_back(0);
    for (int i = 7; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    auto rotl = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    for (std::size_t block = 0; block < data.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t{data[block + 4 * i]} << 24) | (std::uint32_t{data[block + 4 * i + 1]} << 16) |
                   (std::uint32_t{data[block + 4 * i + 2]} << 8) | data[block + 4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // The order matters: each word takes its neighbour's old value, so b must be read for
            // c before a overwrites it.
            e = d, d = c, c = rotl(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

}  // namespace

guid guid_from_signature(std::string_view signature) {
    // {11F47AD5-7B73-42C0-ABAE-878B1E16ADEE}, in network byte order.
    std::vector<std::uint8_t> message = {0x11, 0xF4, 0x7A, 0xD5, 0x7B, 0x73, 0x42, 0xC0,
                                         0xAB, 0xAE, 0x87, 0x8B, 0x1E, 0x16, 0xAD, 0xEE};
    message.insert(message.end(), signature.begin(), signature.end());
    const auto hash = sha1(message);
    guid g;
    // The integer fields are assembled high byte first, so hash bytes 12 34 56 78 give Data1
    // 0x12345678. Data4 is a byte array and is copied in order; the last four hash bytes are
    // dropped.
    g.Data1 = (std::uint32_t{hash[0]} << 24) | (std::uint32_t{hash[1]} << 16) | (std::uint32_t{hash[2]} << 8) | hash[3];
    g.Data2 = static_cast<std::uint16_t>((hash[4] << 8) | hash[5]);
    // The top four bits become the version number, so 0xABCD turns into 0x5BCD.
    g.Data3 = static_cast<std::uint16_t>((((hash[6] << 8) | hash[7]) & 0x0FFF) | 0x5000);
    std::memcpy(g.Data4, hash.data() + 8, 8);
    // The top two bits become binary 10, the UUID variant: 0xFF turns into 0xBF.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}
}  // namespace rt
