/*
 * Paints a square grey weave and wraps it by hand as a PNG, with no image or compression library.
 * The pixel rows go into stored deflate blocks inside a zlib stream, which becomes the data of one
 * IDAT chunk. Chunk frames each part using Big and Crc.
 */
#include "tools/car_mesh/carbon_texture.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace KagiroRacing {

namespace {

// Bitwise reflected CRC-32. The register is returned without the final inversion, which Chunk
// applies.
std::uint32_t Crc(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Negating the low bit gives a mask of all ones or zero, so the polynomial is applied only
        // when that bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void Big(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the checksum also covers the four type letters.
    Big(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Big(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

std::vector<std::uint8_t> CarbonTexturePng(int size) {
    // Filter byte 0 and RGB per row; tows two pixels wide run in a 2/2 twill of 8-pixel steps.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        for (int x = 0; x < size; ++x) {
            const bool warp = ((x / 8 + y / 8) / 2) % 2 == 0;
            const int along = warp ? y % 8 : x % 8;
            const int across = warp ? x % 8 : y % 8;
            // The middle of a tow is brightest and its first row or column darker. Values run from
            // 78 to 184, so the cast to a byte loses nothing.
            const int shade = (warp ? 150 : 110) + 40 - std::abs(across * 2 - 7) * 6 + (along == 0 ? -30 : 0);
            const auto value = static_cast<std::uint8_t>(shade);
            raw.insert(raw.end(), {value, value, value});
        }
    }
    // A zlib stream of stored deflate blocks.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Empty input still passes once, giving a single empty final block.
    for (std::size_t at = 0; at < raw.size() || raw.empty();) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        // A stored block holds its length low byte first, then its complement; 16 bits limit it to
        // 65535 bytes.
        z.insert(z.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (last) break;
    }
    // Adler-32 of the uncompressed rows, not of the blocks.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    Big(z, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Big(header, static_cast<std::uint32_t>(size));
    Big(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace KagiroRacing
