/*
 * Converts car meshes between records in memory and a compact binary form. The data is a mesh
 * count, then for each mesh its name length, name, vertex count, index count, vertex floats and
 * indices, all as little-endian words apart from the name. Read checks each size before allocating
 * for it and gives either the whole list or an empty one with an error text; Write lays the fields
 * out in the same order, so the two must change together.
 */
#include "scenery/car_mesh_asset.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "scenery/asset_words.h"

namespace KagiroRacing {

namespace {

constexpr std::string_view Separator = "::";

using Reader = AssetWordReader;
constexpr auto PutWord = PutAssetWord;

CarMeshReadResult Fail(std::size_t mesh, const std::string& what) {
    return {{}, "mesh " + std::to_string(mesh) + ": " + what};
}

}  // namespace

// The part is the text before the first separator and the material the text after the last:
// "Door::Left::Paint" gives "Door" and "Paint". Without a separator, "Glass" is the material and
// the part is "Body".
std::string CarMeshRecord::Part() const {
    const auto cut = name.find(Separator);
    return cut == std::string::npos ? std::string("Body") : name.substr(0, cut);
}

std::string CarMeshRecord::Material() const {
    const auto cut = name.rfind(Separator);
    return cut == std::string::npos ? name : name.substr(cut + Separator.size());
}

CarMeshReadResult CarMeshAsset::Read(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    std::int32_t count = 0;
    if (!in.Int(count)) return {{}, "no mesh count"};
    CarMeshReadResult result;
    // A negative count is read like zero: an empty list, accepted only if nothing follows.
    if (count <= 0) {
        if (in.Remaining() != 0) return {{}, "bytes after an empty mesh list"};
        return result;
    }
    // Every mesh takes at least its three counts, so a count beyond that is refused before any allocation.
    if (static_cast<std::size_t>(count) > in.Remaining() / 12) return {{}, "mesh count beyond the data"};
    std::set<std::string, std::less<>> names;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        CarMeshRecord mesh;
        std::int32_t nameLength = 0;
        if (!in.Int(nameLength)) return Fail(k, "no name length");
        if (nameLength <= 0) return Fail(k, "empty or negative name length");
        if (!in.Text(static_cast<std::size_t>(nameLength), mesh.name)) return Fail(k, "name beyond the data");
        if (!names.insert(mesh.name).second) return Fail(k, "duplicate name " + mesh.name);
        std::int32_t n = 0, m = 0;
        if (!in.Int(n) || !in.Int(m)) return Fail(k, "no vertex or index count");
        if (n < 0 || m < 0) return Fail(k, "negative vertex or index count");
        if (m % 3 != 0) return Fail(k, "index count not a multiple of three");
        // Both counts are known to be non-negative here, so the casts to size_t keep their value,
        // and the sum is worked out in size_t rather than 32-bit int.
        const std::size_t need = std::size_t(n) * CarMeshRecord::VertexFloats * 4 + std::size_t(m) * 4;
        if (need > in.Remaining()) return Fail(k, "vertices or indices beyond the data");
        mesh.vertices.resize(std::size_t(n) * CarMeshRecord::VertexFloats);
        for (float& f : mesh.vertices) {
            // The result needs no test, because the size check above has already made sure that
            // all the floats and indices are there.
            in.Float(f);
            if (!std::isfinite(f)) return Fail(k, "vertex value that is not finite");
        }
        mesh.indices.resize(static_cast<std::size_t>(m));
        for (std::int32_t& i : mesh.indices) {
            in.Int(i);
            // With no vertices every index fails, so a mesh without vertices must have no indices
            // either.
            if (i < 0 || i >= n) return Fail(k, "index " + std::to_string(i) + " outside the vertices");
        }
        result.meshes.push_back(std::move(mesh));
    }
    if (in.Remaining() != 0) return {{}, "bytes after the last mesh"};
    return result;
}

// Nothing is checked here: to load again, the records must already keep Read's rules, such as
// unique, non-empty names and finite vertex values.
std::vector<std::uint8_t> CarMeshAsset::Write(std::span<const CarMeshRecord> meshes) {
    std::vector<std::uint8_t> out;
    PutWord(out, static_cast<std::uint32_t>(meshes.size()));
    for (const CarMeshRecord& mesh : meshes) {
        PutWord(out, static_cast<std::uint32_t>(mesh.name.size()));
        out.insert(out.end(), mesh.name.begin(), mesh.name.end());
        PutWord(out, static_cast<std::uint32_t>(mesh.VertexCount()));
        PutWord(out, static_cast<std::uint32_t>(mesh.indices.size()));
        for (float f : mesh.vertices) PutWord(out, std::bit_cast<std::uint32_t>(f));
        for (std::int32_t i : mesh.indices) PutWord(out, static_cast<std::uint32_t>(i));
    }
    return out;
}

}  // namespace KagiroRacing
