/*
 * Reads and appends the 32-bit little-endian words and raw text that binary assets are made of. A
 * read that would pass the end returns false and leaves the cursor where it was, so the caller
 * decides how to report it.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace KagiroRacing {

// A bounds-checked little-endian cursor over an asset's bytes: every read fails rather than run past the end.
class AssetWordReader {
public:
    // Only a view is held, so the bytes must outlive the reader.
    explicit AssetWordReader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    std::size_t Remaining() const { return bytes.size() - at; }

    bool Int(std::int32_t& out) {
        std::uint32_t u = 0;
        if (!Word(u)) return false;
        out = static_cast<std::int32_t>(u);
        return true;
    }
    bool Float(float& out) {
        std::uint32_t u = 0;
        if (!Word(u)) return false;
        out = std::bit_cast<float>(u);
        return true;
    }
    bool Text(std::size_t length, std::string& out) {
        // Comparing with Remaining() rather than adding length to at keeps a huge length from
        // overflowing the sum.
        if (length > Remaining()) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return true;
    }

private:
    bool Word(std::uint32_t& out) {
        if (Remaining() < 4) return false;
        const std::uint8_t* p = bytes.data() + at;
        // Lowest byte first on any host: 01 02 00 00 gives 1 + 2 x 256 = 513.
        out = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        at += 4;
        return true;
    }

    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Appends one little-endian word.
inline void PutAssetWord(std::vector<std::uint8_t>& out, std::uint32_t u) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

}  // namespace KagiroRacing
