#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Standard Base64 (RFC 4648 alphabet, '=' padding).
class Base64 {
public:
    static std::string Encode(std::span<const std::uint8_t> data);
    static std::string Encode(std::string_view text);

    // Strict: the length must be a multiple of four with correct padding, and only alphabet
    // characters are allowed (no whitespace). On failure out is empty.
    static bool Decode(std::string_view text, std::vector<std::uint8_t>& out);
};

}  // namespace engine
