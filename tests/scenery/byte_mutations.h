/*
 * Damages a byte buffer at random yet repeatably: the caller's generator supplies each choice, so
 * the same seed and order of calls give the same damaged copies.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace KagiroRacing {

// One to four byte flips, overwrites, cuts or insertions, drawn from `random`.
inline std::vector<std::uint8_t> Mutate(std::vector<std::uint8_t> bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    // A cut at position 0 empties the buffer; stopping there keeps the modulo below from dividing
    // by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 4) {
            case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 1: bytes[at] = static_cast<std::uint8_t>(random()); break;
            case 2: bytes.resize(at); break;
            default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        }
    }
    return bytes;
}

}  // namespace KagiroRacing
