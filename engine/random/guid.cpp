/*
 * Generates, parses, prints and hashes 16-byte identifiers. The bytes stay in text order
 * throughout, so parsing and printing walk the array from front to back and undo each other, apart
 * from letter case.
 */
#include "engine/random/guid.h"

#include <random>

namespace engine {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDashPosition(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Guid Guid::NewGuid() {
    // One device per thread, so threads generating identifiers at once do not share it.
    thread_local std::random_device device;
    std::array<uint8_t, 16> bytes;
    for (size_t i = 0; i < 16; i += 4) {
        uint32_t r = device();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    // The masks keep the remaining bits random: 0xab here becomes 0x4b. With six bits fixed in
    // total, 122 stay random.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // variant 10xx
    return Guid(bytes);
}

bool Guid::TryParse(std::string_view text, Guid& result) {
    if (text.size() != 36) return false;
    std::array<uint8_t, 16> bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsDashPosition(i)) {
            if (text[i] != '-') return false;
            continue;
        }
        int v = HexValue(text[i]);
        if (v < 0) return false;
        // The first digit of a pair fills the high half: "4b" ORs in 0x40, then 0x0b. This relies
        // on the array starting at zero.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    result = Guid(bytes);
    return true;
}

Guid Guid::Parse(std::string_view text) {
    Guid guid;
    // The result can be ignored because a failed parse leaves guid at its all-zero default.
    TryParse(text, guid);
    return guid;
}

std::string Guid::ToString() const {
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the ones
        // TryParse expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += HexDigits[bytes[i] >> 4];
        out += HexDigits[bytes[i] & 15];
    }
    return out;
}

int32_t Guid::Hash() const {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        // The XOR comes before the multiply, as FNV-1a requires; the unsigned product wraps modulo
        // 2^32.
        h ^= b;
        h *= 16777619u;
    }
    return static_cast<int32_t>(h);
}

}  // namespace engine
