#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math/color.h"

namespace KagiroRacing {

// One mesh of an imported circuit scenery asset: a name, a flat colour and an un-indexed triangle list.
struct SceneryMeshRecord {
    // Floats per vertex: position x, y, z; normal x, y, z.
    static constexpr int VertexFloats = 6;

    std::string name;
    engine::Color color;
    std::vector<float> vertices;  // VertexFloats per vertex, three vertices per triangle

    int VertexCount() const { return static_cast<int>(vertices.size() / VertexFloats); }
    // Ground meshes are drawn with the grass material whatever their colour.
    bool IsTerrain() const { return name.rfind("Terrain", 0) == 0; }
};

// The records read before a fault (in file order), and the fault, empty when the asset read whole.
struct SceneryReadResult {
    std::vector<SceneryMeshRecord> meshes;
    std::string error;
    bool Ok() const { return error.empty(); }
};

// The binary imported scenery asset, little-endian, without header: int32 mesh count, then per mesh an
// int32 name length and the UTF-8 name, four float32 RGBA, int32 vertex count n (a multiple of three) and
// n records of six float32.
class ImportedSceneryAsset {
public:
    // Reads record by record; every count and length is checked against the bytes left before anything
    // is allocated. On a fault the records before it are kept and the error says where it stopped.
    static SceneryReadResult Read(std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> Write(std::span<const SceneryMeshRecord> meshes);
};

}  // namespace KagiroRacing
