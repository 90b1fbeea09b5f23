#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// A 128-bit identifier. Bytes are kept in text order: byte 0 is the first two hex digits of ToString().
class Guid {
public:
    constexpr Guid() = default;
    explicit constexpr Guid(const std::array<uint8_t, 16>& bytes) : bytes(bytes) {}

    // A random version 4 identifier from the system's random device.
    static Guid NewGuid();
    // The all-zero identifier.
    static constexpr Guid Empty() { return Guid(); }
    // Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits in either case). Returns false and leaves
    // result untouched on anything else.
    static bool TryParse(std::string_view text, Guid& result);
    // As TryParse; bad text gives Empty().
    static Guid Parse(std::string_view text);

    // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower-case hex.
    std::string ToString() const;
    // Stable 32-bit hash: FNV-1a (offset basis 2166136261, prime 16777619) over the 16 bytes in text
    // order, the result reinterpreted as int32_t. The same on every machine and in every build.
    int32_t Hash() const;
    constexpr bool IsEmpty() const { return *this == Guid(); }
    constexpr const std::array<uint8_t, 16>& Bytes() const { return bytes; }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    std::array<uint8_t, 16> bytes{};
};

}  // namespace engine

template <>
struct std::hash<engine::Guid> {
    size_t operator()(const engine::Guid& guid) const noexcept { return static_cast<uint32_t>(guid.Hash()); }
};
