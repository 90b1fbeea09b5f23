/*
 * Floating-point values are written as their raw bit patterns through the integer writers, and
 * strings as a variable-length byte count followed by the characters.
 */
#include "engine/io/binary_writer.h"

#include <bit>
#include <stdexcept>

namespace engine {

void BinaryWriter::WriteSingle(float value) {
    WriteUInt32(std::bit_cast<std::uint32_t>(value));
}

void BinaryWriter::WriteDouble(double value) {
    WriteUInt64(std::bit_cast<std::uint64_t>(value));
}

// 300 becomes 0xAC 0x02. The unsigned cast makes the shift fill with zeros, so a negative value
// ends after five bytes.
void BinaryWriter::Write7BitEncodedInt(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    while (v >= 0x80) {
        WriteByte(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    WriteByte(static_cast<std::uint8_t>(v));
}

void BinaryWriter::WriteString(std::string_view text) {
    if (text.size() > 0x7FFFFFFF) throw std::length_error("BinaryWriter: string too long");
    Write7BitEncodedInt(static_cast<std::int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

}  // namespace engine
