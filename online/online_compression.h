#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace KagiroRacing {

// The gzip framing of online messages above 256 bytes.
class OnlineCompression {
public:
    static constexpr std::size_t MaxOutput = 65536;
    static constexpr std::size_t ReadChunk = 4096;

    // The complete gzip stream of the bytes at level 1.
    static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> bytes);

    // The gunzipped content, read 4,096 bytes at a time. False with the reason when the data is not
    // a whole gzip stream or its content passes 65,536 bytes ("Oversized network state").
    static bool Decode(std::span<const std::uint8_t> buffer, std::vector<std::uint8_t>& out, std::string& error);
};

}  // namespace KagiroRacing
