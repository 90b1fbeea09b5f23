/*
 * Converts imported circuit scenery between its bytes and mesh records. Read moves one reader
 * forward through the data, so the order of its calls is the file layout, and it stops at the
 * first fault. Write puts the same fields in the same order without checking them, so a change to
 * the layout has to be made in both.
 */
#include "scenery/imported_scenery.h"

#include <bit>
#include <cmath>

#include "scenery/asset_words.h"

namespace KagiroRacing {

namespace {

using Reader = AssetWordReader;
constexpr auto PutWord = PutAssetWord;

}  // namespace

SceneryReadResult ImportedSceneryAsset::Read(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    SceneryReadResult result;
    // Earlier records stay in the result, because a mesh is added only after its last vertex
    // number passed. k counts from 0, so the second mesh is "record 1".
    auto fail = [&](std::size_t k, const std::string& what) {
        result.error = "record " + std::to_string(k) + ": " + what;
        return result;
    };
    std::int32_t count = 0;
    if (!in.Int(count)) {
        result.error = "no mesh count";
        return result;
    }
    if (count < 0) {
        result.error = "negative mesh count";
        return result;
    }
    // A record takes at least 24 bytes (name length, colour, vertex count).
    if (static_cast<std::size_t>(count) > in.Remaining() / 24) {
        result.error = "mesh count beyond the data";
        return result;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        SceneryMeshRecord mesh;
        std::int32_t nameLength = 0;
        if (!in.Int(nameLength)) return fail(k, "no name length");
        if (nameLength < 0) return fail(k, "negative name length");
        if (!in.Text(static_cast<std::size_t>(nameLength), mesh.name)) return fail(k, "name beyond the data");
        float rgba[4] = {};
        for (float& f : rgba)
            if (!in.Float(f)) return fail(k, "colour beyond the data");
        mesh.color = engine::Color(rgba[0], rgba[1], rgba[2], rgba[3]);
        std::int32_t n = 0;
        if (!in.Int(n)) return fail(k, "no vertex count");
        if (n < 0) return fail(k, "negative vertex count");
        if (n % 3 != 0) return fail(k, "vertex count not a multiple of three");
        // Compared before the resize, so a count larger than the data cannot cause a huge
        // allocation. Three vertices need 3 * 6 * 4 = 72 bytes.
        if (std::size_t(n) * SceneryMeshRecord::VertexFloats * 4 > in.Remaining())
            return fail(k, "vertices beyond the data");
        mesh.vertices.resize(std::size_t(n) * SceneryMeshRecord::VertexFloats);
        for (float& f : mesh.vertices) {
            // The result needs no test here, since the size check above covered these bytes.
            in.Float(f);
            if (!std::isfinite(f)) return fail(k, "a vertex number that is not finite");
        }
        result.meshes.push_back(std::move(mesh));
    }
    // Leftover bytes make Ok() false, yet the meshes read so far stay in the result.
    if (in.Remaining() != 0) result.error = "bytes after the last record";
    return result;
}

std::vector<std::uint8_t> ImportedSceneryAsset::Write(std::span<const SceneryMeshRecord> meshes) {
    std::vector<std::uint8_t> out;
    PutWord(out, static_cast<std::uint32_t>(meshes.size()));
    for (const SceneryMeshRecord& mesh : meshes) {
        PutWord(out, static_cast<std::uint32_t>(mesh.name.size()));
        out.insert(out.end(), mesh.name.begin(), mesh.name.end());
        for (float f : {mesh.color.r, mesh.color.g, mesh.color.b, mesh.color.a}) PutWord(out, std::bit_cast<std::uint32_t>(f));
        // The count rounds down, so vertices must hold whole vertices, and a multiple of three of
        // them for Read to accept: 18 floats give 3.
        PutWord(out, static_cast<std::uint32_t>(mesh.VertexCount()));
        for (float f : mesh.vertices) PutWord(out, std::bit_cast<std::uint32_t>(f));
    }
    return out;
}

}  // namespace KagiroRacing
