// The generated car mesh asset: its parts and materials, where its geometry lies, and that it repeats.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/render/texture2d.h"
#include "tools/car_mesh/car_mesh_design.h"
#include "scenery/car_mesh_asset.h"

namespace KagiroRacing {
namespace {

// A missing file comes back as an empty buffer, which the reader then refuses.
std::vector<std::uint8_t> Generated(const std::string& name) {
    std::ifstream in(std::string(KAGIRO_GENERATED_ASSETS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Asset {
    std::vector<CarMeshRecord> meshes;
    // A fatal assertion can't be used in a constructor, so a failed read is recorded and the mesh
    // list stays empty. Loops over it then do nothing, but the test has already failed.
    Asset() {
        const CarMeshReadResult read = CarMeshAsset::Read(Generated("formula_mesh.bin"));
        EXPECT_TRUE(read.Ok()) << read.error;
        meshes = read.meshes;
    }
    std::map<std::string, std::set<std::string>> Parts() const {
        std::map<std::string, std::set<std::string>> parts;
        // Several meshes may share a part; the set merges repeated materials.
        for (const CarMeshRecord& m : meshes) parts[m.Part()].insert(m.Material());
        return parts;
    }
};

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool IsWheel(const std::string& part) { return part.rfind("Wheel", 0) == 0; }

TEST(FormulaMeshAsset, HoldsTheNamedPartsInKnownMaterials) {
    const auto parts = Asset().Parts();
    for (const char* part : {"Body", "HaloPillar", "Mirrors", "WheelFL", "WheelFR", "WheelRL", "WheelRR"})
        EXPECT_TRUE(parts.count(part)) << part;
    const std::set<std::string> known = {"Rubber", "Rim", "Visor", "Yellow", "Chrome", "Accent", "Papaya", "Carbon"};
    for (const auto& [part, materials] : parts) {
        for (const std::string& material : materials) EXPECT_TRUE(known.count(material)) << part << "::" << material;
        // Wheels must have exactly these two materials, while other parts may use any subset of
        // the known ones.
        if (IsWheel(part)) EXPECT_EQ(materials, (std::set<std::string>{"Rim", "Rubber"})) << part;
    }
    EXPECT_TRUE(parts.at("Body").count("Papaya"));
    EXPECT_TRUE(parts.at("Body").count("Accent"));
}

TEST(FormulaMeshAsset, LiesInsideTheCarEnvelope) {
    // Binding the loop to a member of the temporary Asset keeps the whole object alive until the
    // loop ends. A function returning a reference to the meshes would not do that.
    for (const CarMeshRecord& mesh : Asset().meshes) {
        // The wheels stand on hubs at x = +-0.95, so their outer faces pass the body's 1 m half width.
        const float halfWidth = IsWheel(mesh.Part()) ? 1.14f : 1.0f;
        for (int k = 0; k < mesh.VertexCount(); ++k) {
            // Floats 0 to 2 are the position and 3 to 5 the normal.
            const float* v = &mesh.vertices[std::size_t(k) * CarMeshRecord::VertexFloats];
            ASSERT_LE(std::fabs(v[0]), halfWidth) << mesh.name;
            // The small negative margin allows for rounding where a tyre touches the ground.
            ASSERT_GE(v[1], -1e-4f) << mesh.name;
            ASSERT_LE(v[1], 1.0f) << mesh.name;
            ASSERT_LE(std::fabs(v[2]), 2.75f) << mesh.name;
            ASSERT_NEAR(std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]), 1.0f, 1e-4f) << mesh.name;
        }
    }
}

// Tyres are modelled in place: round the hub of the wheel table, touching the ground.
TEST(FormulaMeshAsset, TyresSitOnTheirHubs) {
    // Each pair is the hub's x and z; the axle height is the same for all four and appears below
    // as 0.368.
    const std::map<std::string, std::pair<float, float>> hubs = {
        {"WheelFL", {-0.95f, 1.48f}}, {"WheelFR", {0.95f, 1.48f}}, {"WheelRL", {-0.95f, -1.42f}}, {"WheelRR", {0.95f, -1.42f}}};
    for (const CarMeshRecord& mesh : Asset().meshes) {
        if (mesh.Material() != "Rubber") continue;
        // A rubber mesh on a part outside the table makes at() throw, so rubber anywhere but on a
        // wheel fails the test.
        const auto [hx, hz] = hubs.at(mesh.Part());
        float lowest = 1.0f, farthest = 0.0f;
        for (int k = 0; k < mesh.VertexCount(); ++k) {
            const float* v = &mesh.vertices[std::size_t(k) * CarMeshRecord::VertexFloats];
            EXPECT_LE(std::fabs(v[0] - hx), 0.2f) << mesh.name;
            lowest = std::min(lowest, v[1]);
            // Distance from the axle in the y-z plane, leaving out x because the axle runs along
            // it. A radius of 0.365 about a height of 0.368 puts the lowest point near 0.003,
            // within the 0.01 allowed below.
            farthest = std::max(farthest, std::hypot(v[1] - 0.368f, v[2] - hz));
        }
        EXPECT_NEAR(lowest, 0.0f, 0.01f) << mesh.name;
        EXPECT_NEAR(farthest, 0.365f, 1e-3f) << mesh.name;
    }
}

// Every triangle's front (clockwise from outside) agrees with its vertex normals.
TEST(FormulaMeshAsset, TrianglesFaceTheirNormals) {
    for (const CarMeshRecord& mesh : Asset().meshes) {
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const float* a = &mesh.vertices[std::size_t(mesh.indices[t]) * 8];
            const float* b = &mesh.vertices[std::size_t(mesh.indices[t + 1]) * 8];
            const float* c = &mesh.vertices[std::size_t(mesh.indices[t + 2]) * 8];
            const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product of the two edges; its direction depends on the corner order and
            // its length is twice the triangle's area.
            const float n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
            const float area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Also keeps the division below away from zero.
            if (area < 1e-7f) continue;  // corners of a pole
            // The normal of the first corner stands for the triangle. A positive result means less
            // than 90 degrees between them, so smoothed normals that lean away from the flat face
            // still pass.
            const float along = (n[0] * a[3] + n[1] * a[4] + n[2] * a[5]) / area;
            EXPECT_GT(along, 0.0f) << mesh.name << " triangle " << t / 3;
        }
    }
}

// Two runs in one process catch state left behind by the first, and the comparison with the files
// catches assets that no longer match the design code.
TEST(FormulaMeshAsset, GeneratedAlikeEveryTimeAndInBothLooks) {
    const auto once = CarMeshAsset::Write(FormulaCarMeshes());
    EXPECT_EQ(once, CarMeshAsset::Write(FormulaCarMeshes()));
    EXPECT_EQ(once, Generated("formula_mesh.bin"));
    EXPECT_EQ(once, Generated("formula_mesh_preview.bin"));
}

// The carbon parts' texture is generated beside the meshes and loads by name.
TEST(FormulaMeshAsset, CarbonTextureLoads) {
    const engine::Texture2D* carbon = engine::Texture2D::Find("carbon");
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(carbon, nullptr);
    EXPECT_EQ(carbon->Width(), 64);
    EXPECT_EQ(carbon->Height(), 64);
}

}  // namespace
}  // namespace KagiroRacing
