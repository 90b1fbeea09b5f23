/*
 * Appends integers, floating-point values and strings to one byte vector that the writer owns.
 * Multi-byte integers pass through a single helper that fixes the byte order whatever the host
 * uses. Bytes already written are not revisited, so the order of calls is the layout, and a reader
 * has to ask for the same types in the same order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

// Little-endian writer into a growing byte buffer; the mirror of BinaryReader.
class BinaryWriter {
public:
    void WriteByte(std::uint8_t value) { bytes.push_back(value); }
    void WriteSByte(std::int8_t value) { WriteByte(static_cast<std::uint8_t>(value)); }
    void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
    void WriteInt16(std::int16_t value) { WriteLittle(static_cast<std::uint16_t>(value), 2); }
    void WriteUInt16(std::uint16_t value) { WriteLittle(value, 2); }
    void WriteInt32(std::int32_t value) { WriteLittle(static_cast<std::uint32_t>(value), 4); }
    void WriteUInt32(std::uint32_t value) { WriteLittle(value, 4); }
    void WriteInt64(std::int64_t value) { WriteLittle(static_cast<std::uint64_t>(value), 8); }
    void WriteUInt64(std::uint64_t value) { WriteLittle(value, 8); }
    void WriteSingle(float value);
    void WriteDouble(double value);
    void WriteBytes(std::span<const std::uint8_t> data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // 7-bit encoded byte length, then the bytes (UTF-8 text as given).
    void WriteString(std::string_view text);
    void Write7BitEncodedInt(std::int32_t value);

    const std::vector<std::uint8_t>& Bytes() const { return bytes; }
    // Moves the buffer out without copying it; the writer is left empty.
    std::vector<std::uint8_t> TakeBytes() { return std::move(bytes); }
    std::size_t Size() const { return bytes.size(); }

private:
    // Lowest byte first: 0x1234 with count 2 appends 0x34, then 0x12. count must not exceed 8, the
    // width of value.
    void WriteLittle(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes;
};

}  // namespace engine
