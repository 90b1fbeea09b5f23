/*
 * Reads little-endian values, byte runs and length-prefixed strings from a byte buffer, moving
 * position forward. Reads are checked by Has first; one that does not fit sets failed, and while
 * that is set, reads return zero or empty. Callers can therefore do a series of reads and check
 * failed once at the end.
 */
#include "engine/io/binary_reader.h"

#include <bit>

namespace engine {

bool BinaryReader::Has(std::size_t count) {
    if (failed) return false;
    // Compares with the bytes left instead of adding to position, since that sum could overflow
    // for a huge count.
    if (count > data.size() - position) {
        failed = true;
        return false;
    }
    return true;
}

std::uint8_t BinaryReader::ReadByte() {
    if (!Has(1)) return 0;
    return data[position++];
}

std::uint64_t BinaryReader::ReadLittle(int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    // The first byte is the lowest: 0x34 0x12 gives 0x1234.
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data[position + i]) << (8 * i);
    position += static_cast<std::size_t>(bytes);
    return value;
}

float BinaryReader::ReadSingle() {
    return std::bit_cast<float>(ReadUInt32());
}

double BinaryReader::ReadDouble() {
    return std::bit_cast<double>(ReadUInt64());
}

std::vector<std::uint8_t> BinaryReader::ReadBytes(std::size_t count) {
    if (!Has(count)) return {};
    std::vector<std::uint8_t> out(data.begin() + position, data.begin() + position + count);
    position += count;
    return out;
}

std::int32_t BinaryReader::Read7BitEncodedInt() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        std::uint8_t b = ReadByte();
        if (failed) return 0;
        if (shift == 28 && b > 0x0F) break;  // more than 32 bits
        // Each byte carries seven bits, lowest group first, and a set top bit means more follow:
        // 0xAC 0x02 gives 44 + (2 << 7) = 300.
        value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    failed = true;
    return 0;
}

std::string BinaryReader::ReadString() {
    std::int32_t length = Read7BitEncodedInt();
    if (failed) return {};
    if (length < 0) {
        failed = true;
        return {};
    }
    if (!Has(static_cast<std::size_t>(length))) return {};
    std::string out(reinterpret_cast<const char*>(data.data() + position), static_cast<std::size_t>(length));
    position += static_cast<std::size_t>(length);
    return out;
}

}  // namespace engine
