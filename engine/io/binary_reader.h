#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Little-endian reader over a byte span (which must outlive it). A read past the end, or a
// malformed string, returns zero/empty and sets the failure flag; later reads also fail.
class BinaryReader {
public:
    explicit BinaryReader(std::span<const std::uint8_t> data) : data(data) {}

    std::uint8_t ReadByte();
    std::int8_t ReadSByte() { return static_cast<std::int8_t>(ReadByte()); }
    bool ReadBool() { return ReadByte() != 0; }
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
    std::uint16_t ReadUInt16() { return static_cast<std::uint16_t>(ReadLittle(2)); }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    std::uint32_t ReadUInt32() { return static_cast<std::uint32_t>(ReadLittle(4)); }
    std::int64_t ReadInt64() { return static_cast<std::int64_t>(ReadUInt64()); }
    std::uint64_t ReadUInt64() { return ReadLittle(8); }
    float ReadSingle();
    double ReadDouble();
    std::vector<std::uint8_t> ReadBytes(std::size_t count);
    // Length in bytes as a 7-bit encoded integer (low groups first, high bit = more), then UTF-8.
    std::string ReadString();
    std::int32_t Read7BitEncodedInt();

    bool Ok() const { return !failed; }
    bool Failed() const { return failed; }
    std::size_t Position() const { return position; }
    std::size_t Remaining() const { return failed ? 0 : data.size() - position; }
    bool AtEnd() const { return Remaining() == 0; }

private:
    std::uint64_t ReadLittle(int bytes);
    bool Has(std::size_t count);

    std::span<const std::uint8_t> data;
    std::size_t position = 0;
    bool failed = false;
};

}  // namespace engine
