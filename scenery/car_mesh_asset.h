#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KagiroRacing {

// One mesh of the car mesh asset: a name "Part::Material" (or a bare material name, part "Body"),
// interleaved vertices and a triangle list.
struct CarMeshRecord {
    // Floats per vertex: position x, y, z; normal x, y, z; texture u, v.
    static constexpr int VertexFloats = 8;

    std::string name;
    std::vector<float> vertices;  // VertexFloats per vertex
    std::vector<std::int32_t> indices;

    int VertexCount() const { return static_cast<int>(vertices.size() / VertexFloats); }
    // The piece before the first "::", or "Body" when the name has none.
    std::string Part() const;
    // The piece after the last "::" (the whole name when it has none).
    std::string Material() const;
};

// The result of reading an asset: every mesh in file order, or the first fault and no meshes.
struct CarMeshReadResult {
    std::vector<CarMeshRecord> meshes;
    std::string error;  // empty when the asset read whole
    bool Ok() const { return error.empty(); }
};

// The binary car mesh asset, little-endian, without header: int32 mesh count, then per mesh an int32 name
// length and the UTF-8 name, int32 vertex count n, int32 index count m, n records of eight float32 and m
// int32 indices.
class CarMeshAsset {
public:
    // Reads the whole asset, checking every count, length, index and that every vertex value is finite;
    // all or nothing.
    static CarMeshReadResult Read(std::span<const std::uint8_t> bytes);
    // The bytes of an asset holding meshes in order.
    static std::vector<std::uint8_t> Write(std::span<const CarMeshRecord> meshes);
};

}  // namespace KagiroRacing
