#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// gzip-format compression (RFC 1952) through zlib.
class Gzip {
public:
    static std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data);

    // Decompresses one gzip stream (concatenated members are read in turn). Fails, leaving out
    // empty, on damaged or truncated data and when the output would pass maxOutput bytes.
    static bool Decompress(std::span<const std::uint8_t> data, std::size_t maxOutput,
                           std::vector<std::uint8_t>& out);
};

}  // namespace engine
